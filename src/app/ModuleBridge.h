#pragma once
// The view's calls into the overlay and the sound module, in one place.

#include <string>

namespace tsr::bridge {

/// Creates the sound module (its thread starts) and hands it to the drill as its sound sink.
void startSound();
/// Stops every drill sound at once (pause, Space).
void stopSound();
/// Stops the sound thread and releases the OpenAL objects (after the event loop, or before a refused
/// start-up exits); nothing when the sound never started.
void shutdownSound();

/// Creates the overlay (GL context current) and hooks it to the input manager and the surgery session.
/// False with a reason when the tweak bars cannot start.
bool startOverlay(std::string* error);
bool overlayReady();
void resizeOverlay(int width, int height);
void drawOverlay(int hint);
/// The overlay animates (a message box on show, the tool menu open): the view keeps drawing.
bool overlayAnimating();

/// Opens the tool menu at the captured pointer (it stays where it is when already open).
void openToolMenu();
/// Closes the tool menu and clears its selection.
void closeToolMenu();
/// The menu item under the pointer: -1 none, 0 sharp bur, 1 suction tool, 2 diamond bur, 3 empty item.
int toolMenuSelection();
/// The bur size chosen in the menu, 0 to 7.
int burChoice();
void setBurChoice(int choice);

}  // namespace tsr::bridge
