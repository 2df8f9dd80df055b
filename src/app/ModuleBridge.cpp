/*
 * Passes the view's calls on to the sound module and the overlay and keeps a start flag for each.
 * startOverlay installs callbacks in the input manager and the surgery session, then sets
 * overlayStarted; until then drawing, resizing, opening and closing the menu have no effect and
 * the queries return defaults. soundStarted, set by startSound, decides whether shutdownSound does
 * anything.
 */
#include <GL/glew.h>

#include "app/ModuleBridge.h"

#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "overlay/Overlay.h"
#include "sound/SoundModule.h"

namespace tsr::bridge {

namespace {
// the overlay needs a GL context: until the view has one, the menu calls do nothing
bool overlayStarted = false;
// Holds the bur size while the overlay has not started; afterwards burChoice() and setBurChoice()
// use the menu's own field instead.
int fallbackBurChoice = 3;
// a start-up refused before the sound started must not open a device just to close it
bool soundStarted = false;
}  // namespace

void startSound() {
    DrillingTool& drill = DrillingTool::instance();
    drill.setSoundSink(&SoundModule::instance());
    soundStarted = true;
}
void stopSound() {
    SoundModule::instance().stopAll();
}
void shutdownSound() {
    if (soundStarted) SoundModule::instance().shutdown();
}

bool startOverlay(std::string* error) {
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
    // Set last, after the callbacks are in place; the early return on a failed start leaves it
    // false, so drawOverlay and the others keep doing nothing.
    overlayStarted = true;
    return true;
}

bool overlayReady() {
    return overlayStarted;
}

void resizeOverlay(int width, int height) {
    if (overlayStarted) Overlay::instance().resize(width, height);
}

void drawOverlay(int hint) {
    if (overlayStarted) Overlay::instance().drawOverlay(hint);
}

bool overlayAnimating() {
    if (!overlayStarted) return false;
    const Overlay& overlay = Overlay::instance();
    // Either condition is enough; the message counts until its timer has passed kMessageSeconds,
    // the limit itself included.
    return overlay.messageTimer() <= Overlay::kMessageSeconds || overlay.menu.open;
}

void openToolMenu() {
    if (overlayStarted) Overlay::instance().openMenu();
}

void closeToolMenu() {
    if (overlayStarted) Overlay::instance().closeMenu();
}

int toolMenuSelection() {
    return overlayStarted ? Overlay::instance().menu.selected : -1;
}

int burChoice() {
    return overlayStarted ? Overlay::instance().menu.burChoice : fallbackBurChoice;
}

void setBurChoice(int choice) {
    if (overlayStarted) {
        Overlay::instance().menu.burChoice = choice;
        return;
    }
    fallbackBurChoice = choice;
}

}  // namespace tsr::bridge
