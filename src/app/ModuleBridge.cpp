#include <GL/glew.h>

#include "app/ModuleBridge.h"

#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"

// The overlay and the sound module are optional at build time (the build defines TSR_HAVE_OVERLAY and
// TSR_HAVE_SOUND when they exist), so that the view runs while they are being built.
#ifdef TSR_HAVE_OVERLAY
#include "overlay/Overlay.h"
#endif
#ifdef TSR_HAVE_SOUND
#include "sound/SoundModule.h"
#endif

namespace tsr::bridge {

namespace {
bool overlayStarted = false;
int fallbackBurChoice = 3;
}  // namespace

void startSound() {
#ifdef TSR_HAVE_SOUND
    DrillingTool::instance().setSoundSink(&SoundModule::instance());
#endif
}

void stopSound() {
#ifdef TSR_HAVE_SOUND
    SoundModule::instance().stopAll();
#endif
}

void shutdownSound() {
#ifdef TSR_HAVE_SOUND
    SoundModule::instance().shutdown();
#endif
}

bool startOverlay(std::string* error) {
#ifdef TSR_HAVE_OVERLAY
    Overlay& overlay = Overlay::instance();
    if (!overlay.started()) {
        if (error) *error = overlay.startError();
        return false;
    }
    InputManager& input = InputManager::instance();
    input.forwardPointer = [&overlay](int x, int y, bool leftDown) {
        return overlay.forwardPointer(x, y, leftDown);
    };
    input.trackCapturedPointer = [&overlay](float w, float h, int sx, int sy, int gx, int gy, bool leftDown) {
        overlay.trackCapturedPointer(w, h, sx, sy, gx, gy, leftDown);
    };
    SurgerySession::instance().setMessageCallback(
        [&overlay](const std::string& text) { return overlay.showMessage(text); });
#else
    (void)error;
#endif
    overlayStarted = true;
    return true;
}

bool overlayReady() {
    return overlayStarted;
}

void resizeOverlay(int width, int height) {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) Overlay::instance().resize(width, height);
#else
    (void)width;
    (void)height;
#endif
}

void drawOverlay(int hint) {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) Overlay::instance().drawOverlay(hint);
#else
    (void)hint;
#endif
}

void openToolMenu() {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) Overlay::instance().openMenu();
#endif
}

void closeToolMenu() {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) Overlay::instance().closeMenu();
#endif
}

int toolMenuSelection() {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) return Overlay::instance().menu.selected;
#endif
    return -1;
}

int burChoice() {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) return Overlay::instance().menu.burChoice;
#endif
    return fallbackBurChoice;
}

void setBurChoice(int choice) {
#ifdef TSR_HAVE_OVERLAY
    if (overlayStarted) {
        Overlay::instance().menu.burChoice = choice;
        return;
    }
#endif
    fallbackBurChoice = choice;
}

}  // namespace tsr::bridge
