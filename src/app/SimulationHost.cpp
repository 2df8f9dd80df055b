#include <GL/glew.h>

#include "app/SimulationHost.h"

#include "drilling/DrillingTool.h"
#include "volume/VolumeData.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include <cmath>

namespace tsr {

namespace {
constexpr float kHalfFovTangent = 0.46630766f;  // tan(25°): the view's 50° vertical field
}

SimulationHost::SimulationHost(VolumeData& volume, const DrillingTool& renderDrill, DrillSoundSink* sound)
    : volume_(volume), drill_(std::make_unique<DrillingTool>()) {
    drill_->setMeshes(renderDrill.outerHeadMesh, renderDrill.innerHeadMesh, renderDrill.handleMesh,
                      renderDrill.flutedBurMesh);
    simulation_ = std::make_unique<Simulation>(*drill_, volume_);
    simulation_->setSoundSink(sound);
    thread_ = std::make_unique<SimulationThread>(*simulation_);
}

SimulationHost::~SimulationHost() {
    stop();
}

void SimulationHost::start() {
    thread_->start();
}

void SimulationHost::stop() {
    if (thread_) thread_->stop();
}

void SimulationHost::push() {
    thread_->push(InputSample{SimulationThread::now(), state_});
    state_.clearImpulses();
}

void SimulationHost::pointerAt(float x, float y, int width, int height) {
    const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
    const float ndcX = 2.0f * (x + 0.5f) / w - 1.0f, ndcY = 1.0f - 2.0f * (y + 0.5f) / h;
    state_.pointerValid = true;
    state_.rayDirection = Vector3(ndcX * kHalfFovTangent * (w / h), ndcY * kHalfFovTangent, -1.0f);
    if (lastX_ >= 0.0f) {
        const float dx = x - lastX_, dy = y - lastY_;
        state_.pointerMoveX += dx;
        state_.pointerMoveY += dy;
        if ((state_.buttons & 1u) || state_.drillKey) {
            state_.dragX += dx;
            state_.dragY += dy;
        }
        if (state_.buttons & 2u) state_.rightDragY += dy;
    }
    lastX_ = x;
    lastY_ = y;
}

void SimulationHost::drillEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind,
                                int width, int height) {
    if (mouse) {
        std::uint32_t buttons = 0;
        if (mouse->buttons() & Qt::LeftButton) buttons |= 1u;
        if (mouse->buttons() & Qt::RightButton) buttons |= 2u;
        if (mouse->buttons() & Qt::MiddleButton) buttons |= 4u;
        state_.buttons = buttons;
        pointerAt(static_cast<float>(mouse->position().x()), static_cast<float>(mouse->position().y()), width,
                  height);
    } else if (wheel && kind == Wheel) {
        state_.wheelDelta += static_cast<float>(wheel->angleDelta().y());
    } else if (tablet) {
        pointerAt(static_cast<float>(tablet->position().x()), static_cast<float>(tablet->position().y()), width,
                  height);
        if (tablet->type() == QEvent::TabletRelease) {
            state_.pressure = -1.0f;
        } else {
            state_.pressure = static_cast<float>(std::clamp(tablet->pressure(), 0.0, 1.0));
            // the tilt is smoothed per sample as the pen reports it (degrees; radians = degrees / 90)
            tiltX_ = 0.75f * tiltX_ + 0.25f * static_cast<float>(tablet->xTilt() / 90.0);
            tiltY_ = 0.75f * tiltY_ + 0.25f * static_cast<float>(tablet->yTilt() / 90.0);
            state_.orientation = Matrix4::rotationY(tiltX_) * Matrix4::rotationX(tiltY_);
        }
    }
    push();
}

void SimulationHost::undo() {
    state_.undo = true;
    push();
}

void SimulationHost::bringBack() {
    state_.bringBack = true;
    push();
}

void SimulationHost::clearHistory() {
    // at once, not through the queue: the volume was replaced under the lock just now
    thread_->withVolume([this] { simulation_->clearHistory(); });
}

SimulationHost::Outcome SimulationHost::frame(const FrameState& frame, DrillingTool& renderDrill) {
    state_.mode = frame.mode;
    state_.toolMenuOpen = frame.toolMenuOpen;
    state_.drillKey = frame.drillKey;
    state_.toolActive = frame.toolActive;
    state_.viewInverse = frame.viewInverse;
    state_.settings = frame.settings;
    push();

    Outcome out;
    out.state = thread_->snapshot();
    out.warnings = thread_->takeWarnings();
    out.undone = out.state.undos != undosSeen_;
    undosSeen_ = out.state.undos;

    // the drill as the picture shows it: the simulation's head seen from the current camera
    const SimSnapshot& s = out.state;
    renderDrill.position = transformPoint(frame.viewInverse.inverse(), s.proxy);
    renderDrill.orientation = s.orientation;
    renderDrill.spinSpeed = s.spinSpeed;
    renderDrill.spinAngle = s.spinAngle;
    renderDrill.size = s.burSize;
    renderDrill.active = s.active;
    renderDrill.drilling = s.drilling;
    renderDrill.contact = s.contact;
    renderDrill.computePose(frame.viewInverse);

    thread_->withVolume([this] { volume_.commit(); });
    return out;
}

}  // namespace tsr
