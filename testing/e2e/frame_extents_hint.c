// Stands in for a window manager that leaves room for client-side shadows: announces
// _GTK_FRAME_EXTENTS in _NET_SUPPORTED and keeps its check window until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  Atom wm_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  Atom hints[] = {XInternAtom(d, "_GTK_FRAME_EXTENTS", False), wm_check};
  XChangeProperty(d, root, wm_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(d, check, wm_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace, (unsigned char*)hints, 2);
  XFlush(d);
  pause();
  return 0;
}
