// Starts a program and watches the X screen from outside until it stops changing.
// Prints, in ms after exec: when the first pixel changed (first_ms), when the screen
// first showed the frame it finally settled on (complete_ms, "visually complete") and
// the last change before it held still for --settle ms (last_ms). The two differ when
// something comes and goes again. paint_ms is the first frame holding more than a few
// colours: a mapped but unpainted window is one flat colour on the flat root, so this
// is the page's first paint (text and edges are antialiased), even when an animation
// such as an overlay scrollbar fading out delays the settled frame.
//
//   screen_settle [--settle MS] [--timeout MS] [--ignore X,Y,W,H] [--after 'shell cmd'] -- program args...
//
// --ignore X,Y,W,H leaves a box of the screen out of every comparison (repeatable), for a
// part that animates for ever, such as a pulsing logo, so the rest can settle.
// --dump FILE writes the settled screen as a PPM image, to check what was waited for.
// --verbose lists every change on stderr.
// --after runs a shell command once settled, with PID set to the program's pid,
// while the program still runs (memory.sh samples /proc there). The program runs in
// its own process group, which is ended afterwards.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <fcntl.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static uint64_t hash(const char* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  const uint64_t* w = (const uint64_t*)p;
  for (size_t i = 0; i < n / 8; ++i) h = (h ^ w[i]) * 1099511628211ull;
  return h;
}

enum { kMaxIgnored = 8 };
static int ignored[kMaxIgnored][4];
static int n_ignored = 0;

static int is_ignored(int x, int y) {
  for (int k = 0; k < n_ignored; ++k) {
    const int* b = ignored[k];
    if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3]) return 1;
  }
  return 0;
}

// The hash of the image without the ignored boxes: rows they cross go pixel by pixel.
static uint64_t hash_image(XImage* img) {
  if (n_ignored == 0) return hash(img->data, (size_t)img->bytes_per_line * img->height);
  const int bpp = img->bits_per_pixel / 8;
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < img->height; ++y) {
    const char* row = img->data + (size_t)y * img->bytes_per_line;
    int crossed = 0;
    for (int k = 0; k < n_ignored; ++k) crossed |= y >= ignored[k][1] && y < ignored[k][1] + ignored[k][3];
    if (!crossed) {
      h = (h ^ hash(row, (size_t)img->width * bpp)) * 1099511628211ull;
      continue;
    }
    for (int x = 0; x < img->width; ++x)
      if (!is_ignored(x, y))
        for (int c = 0; c < bpp; ++c) h = (h ^ (unsigned char)row[x * bpp + c]) * 1099511628211ull;
  }
  return h;
}

// More than four distinct colours in a sparse sample of the screen.
static int painted(XImage* img) {
  unsigned long seen[5];
  int n = 0;
  for (int y = 0; y < img->height; y += 3)
    for (int x = 0; x < img->width; x += 3) {
      const unsigned long px = XGetPixel(img, x, y) & 0xffffff;
      int k = 0;
      while (k < n && seen[k] != px) ++k;
      if (k == n) {
        seen[n++] = px;
        if (n == 5) return 1;
      }
    }
  return 0;
}

int main(int argc, char** argv) {
  double settle = 1500, timeout = 30000;
  const char* after = NULL;
  const char* dump = NULL;
  int verbose = 0;
  int i = 1;
  for (; i < argc; ++i) {
    if (!strcmp(argv[i], "--settle") && i + 1 < argc) settle = atof(argv[++i]);
    else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = atof(argv[++i]);
    else if (!strcmp(argv[i], "--after") && i + 1 < argc) after = argv[++i];
    else if (!strcmp(argv[i], "--dump") && i + 1 < argc) dump = argv[++i];
    else if (!strcmp(argv[i], "--ignore") && i + 1 < argc) {
      int* b = ignored[n_ignored < kMaxIgnored ? n_ignored++ : kMaxIgnored - 1];
      if (sscanf(argv[++i], "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3]) != 4) {
        fprintf(stderr, "screen_settle: --ignore wants X,Y,W,H\n");
        return 2;
      }
    }
    else if (!strcmp(argv[i], "--verbose")) verbose = 1;
    else if (!strcmp(argv[i], "--")) { ++i; break; }
    else break;
  }
  if (i >= argc) {
    fprintf(stderr, "usage: %s [--settle MS] [--timeout MS] [--after CMD] -- program args...\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) { fprintf(stderr, "screen_settle: cannot open display\n"); return 2; }
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attr;
  XGetWindowAttributes(dpy, root, &attr);
  const int w = attr.width, h = attr.height;

  // Shared-memory grabs keep the polling cheap next to the program under test.
  XShmSegmentInfo shm = {0};
  XImage* img = NULL;
  if (XShmQueryExtension(dpy)) {
    img = XShmCreateImage(dpy, attr.visual, attr.depth, ZPixmap, NULL, &shm, w, h);
    shm.shmid = shmget(IPC_PRIVATE, img->bytes_per_line * img->height, IPC_CREAT | 0600);
    shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    shmctl(shm.shmid, IPC_RMID, NULL);
  }
  uint64_t last;
  if (img) {
    XShmGetImage(dpy, root, img, 0, 0, AllPlanes);
    last = hash_image(img);
  } else {
    XImage* g = XGetImage(dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
    last = hash_image(g);
    XDestroyImage(g);
  }

  const double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[i], argv + i);
    _exit(127);
  }
  setpgid(pid, pid);

  enum { kMaxChanges = 4096 };
  static uint64_t seen[kMaxChanges];
  static double seen_at[kMaxChanges];
  double first = -1, change = -1, paint = -1;
  int changes = 0, exited = 0;
  for (;;) {
    uint64_t cur;
    if (img) {
      XShmGetImage(dpy, root, img, 0, 0, AllPlanes);
      cur = hash_image(img);
    } else {
      XImage* g = XGetImage(dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
      cur = hash_image(g);
      XDestroyImage(g);
    }
    const double t = now_ms() - start;
    if (cur != last) {
      last = cur;
      change = t;
      if (first < 0) first = t;
      if (paint < 0 && img && painted(img)) paint = t;
      if (changes < kMaxChanges) {
        seen[changes] = cur;
        seen_at[changes] = t;
      }
      ++changes;
      if (verbose) fprintf(stderr, "change %d at %.0f ms: %016llx\n", changes, t, (unsigned long long)cur);
    }
    if (change >= 0 && t - change >= settle) break;
    if (t >= timeout) break;
    if (waitpid(pid, NULL, WNOHANG) == pid) { exited = 1; break; }
    usleep(4000);
  }
  double complete = change;
  for (int k = 0; k < changes && k < kMaxChanges; ++k)
    if (seen[k] == last) {
      complete = seen_at[k];
      break;
    }
  printf("first_ms=%.0f paint_ms=%.0f complete_ms=%.0f last_ms=%.0f changes=%d pid=%d%s\n", first, paint, complete,
         change, changes, pid,
         exited ? " exited" : (change < 0 ? " timeout" : ""));
  fflush(stdout);
  if (dump && img) {
    FILE* f = fopen(dump, "wb");
    if (f) {
      fprintf(f, "P6\n%d %d\n255\n", w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const unsigned long px = XGetPixel(img, x, y);
          fputc((px >> 16) & 255, f);
          fputc((px >> 8) & 255, f);
          fputc(px & 255, f);
        }
      fclose(f);
    }
  }
  if (after && !exited) {
    char env[32];
    snprintf(env, sizeof env, "%d", pid);
    setenv("PID", env, 1);
    if (system(after) != 0) fprintf(stderr, "screen_settle: --after command failed\n");
    fflush(stdout);
  }
  if (!exited) {
    kill(-pid, SIGTERM);
    for (int k = 0; k < 100 && waitpid(pid, NULL, WNOHANG) != pid; ++k) usleep(20000);
    kill(-pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  if (img) XShmDetach(dpy, &shm);
  XCloseDisplay(dpy);
  return change < 0 ? 1 : 0;
}
