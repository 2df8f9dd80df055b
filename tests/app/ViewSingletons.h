#pragma once
// The process-wide objects the real view reaches, each made for the test: the view tests install them in
// SetUp and put the normal ones back in TearDown.
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "interaction/LightSource.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "sound/SoundModule.h"

#include <memory>
#include <string>

namespace tsr::test {

struct ViewSingletons {
    /// Logs to NAME_log.txt and NAME_shader_log.txt; takes the settings as they are (the drill's
    /// constructor reads them), and a drill of the test's own or a new one.
    void installSingletons(const std::string& name, std::unique_ptr<ParameterSettings> settings,
                           std::unique_ptr<DrillingTool> drill = nullptr) {
        log_ = std::make_unique<Log>(name + "_log.txt", name + "_shader_log.txt");
        Log::setInstanceForTesting(log_.get());
        settings_ = std::move(settings);
        ParameterSettings::setInstanceForTesting(settings_.get());
        drill_ = drill ? std::move(drill) : std::make_unique<DrillingTool>();
        DrillingTool::setInstanceForTesting(drill_.get());
        light_ = std::make_unique<LightSource>();
        LightSource::setInstanceForTesting(light_.get());
        input_ =
            std::make_unique<InputManager>(std::make_unique<MouseInteractor>(drill_.get(), light_.get()));
        InputManager::setInstanceForTesting(input_.get());
        session_ = std::make_unique<SurgerySession>();
        SurgerySession::setInstanceForTesting(session_.get());
        SoundModule::Options quiet;
        quiet.startThread = false;  // no sound thread reading the settings between tests
        sound_ = std::make_unique<SoundModule>(quiet);
        SoundModule::setInstanceForTesting(sound_.get());
        FrameTimer::setInstanceForTesting(&timer_);
    }

    void uninstallSingletons() {
        SurgerySession::setInstanceForTesting(nullptr);
        FrameTimer::setInstanceForTesting(nullptr);
        SoundModule::setInstanceForTesting(nullptr);
        InputManager::setInstanceForTesting(nullptr);
        LightSource::setInstanceForTesting(nullptr);
        DrillingTool::setInstanceForTesting(nullptr);
        ParameterSettings::setInstanceForTesting(nullptr);
        Log::setInstanceForTesting(nullptr);
    }

    std::unique_ptr<ParameterSettings> settings_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<DrillingTool> drill_;
    std::unique_ptr<LightSource> light_;
    std::unique_ptr<InputManager> input_;
    std::unique_ptr<SurgerySession> session_;
    FrameTimer timer_;
    std::unique_ptr<SoundModule> sound_;
};

}  // namespace tsr::test
