// Errors the X server reports about a window we have already destroyed.
//
// SDL's event wait, when it is woken by an event it reads, also sends a
// wake-up to the window through a second display connection of its own. When
// the program then closes the window at once (the student quit, or the next
// program takes over), the server may handle the destruction first, and its
// error for the wake-up arrives only as SDL closes that connection. Xlib's own
// handler would end the process there with status 1, for nothing: the window
// is gone and so is the wait it was meant to wake.
#pragma once

struct SDL_Window;
union SDL_Event;

namespace platform {

// Installs, once, the handler that lets such errors pass and hands every other
// one to the handler it replaced (Xlib's own reports it on the error output
// and ends the process), and forgets the windows of an earlier display. Called
// before SDL opens the display: SDL puts back the handler it found there just
// before it closes its connections, which is when the late errors arrive.
void watchForLateWindowErrors();

// `window` is shown: an error saying that it is gone means another client
// destroyed it, and the program is asked to end as if it had been closed.
void windowComes(SDL_Window* window);
// Whether `event` (a window system event) says that the shown window was destroyed.
bool destroysShownWindow(const SDL_Event& event);

// `window` is about to be destroyed: from now on, an error saying that it does
// not exist is a late one.
void windowGoes(SDL_Window* window);

}  // namespace platform
