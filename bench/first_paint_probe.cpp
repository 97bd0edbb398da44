// first_paint_probe X Y RRGGBB -- PROGRAM ARGS...
//
// Starts PROGRAM in a process group of its own and watches one pixel of the X display's
// root window until it shows the colour RRGGBB, then prints one JSON line
//   {"pid": <program's pid>, "ms": <milliseconds from the start to the paint>}
// and exits, leaving the program running for the caller to measure and stop. Exits 1
// when the program ends first or nothing shows within 60 s. Used by shell_bench.mjs.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 6 || std::string(argv[4]) != "--") {
        std::fprintf(stderr, "usage: first_paint_probe X Y RRGGBB -- PROGRAM ARGS...\n");
        return 2;
    }
    int x = std::atoi(argv[1]);
    int y = std::atoi(argv[2]);
    unsigned long wanted = std::strtoul(argv[3], nullptr, 16);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_paint_probe: no X display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);

    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    auto deadline = start + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "first_paint_probe: %s ended before painting\n", argv[5]);
            return 1;
        }
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? (XGetPixel(image, 0, 0) & 0xffffff) : 0;
        if (image)
            XDestroyImage(image);
        if (pixel == wanted) {
            auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::printf("{\"pid\": %d, \"ms\": %.1f}\n", static_cast<int>(child), ms);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::fprintf(stderr, "first_paint_probe: the colour never showed\n");
    return 1;
}
