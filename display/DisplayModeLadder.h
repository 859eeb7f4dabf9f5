// The display modes a full-screen playback asks for, best first, and where a frame goes on the
// mode it gets: the ladder of old 4:3 modes chosen from the frame size, its 640 x 480 fall-back,
// and, when the display refuses them all, the desktop's own mode with the frame scaled to fit.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"
#include "platform/win32.h"

struct DisplayModeSize {
    int32_t width;
    int32_t height;
};

class DisplayModeLadder {
public:
    enum : int32_t {
        kMaxCandidates = 4,
        kDesktopMode = -1,  // SetFirstAccepted: every mode was refused
    };

    // The ladder's mode for a frame size (signed comparisons; only the 320 and 640 rows look at
    // the height): up to 320 wide 320x240 (320x200 up to 200 high), up to 400 400x300, up to
    // 512 512x384, up to 640 640x480 (640x400 up to 400 high), up to 800 800x600, above 1024x768.
    static DisplayModeSize ForFrame(int32_t frameWidth, int32_t frameHeight);

    // The smallest common wide mode (16:9 or 16:10) of the frame's own shape (within 2 %) that
    // holds the frame; {0, 0} for a frame of another shape (the ladder's 4:3 modes serve it) or
    // one too large for every such mode.
    static DisplayModeSize SameShape(int32_t frameWidth, int32_t frameHeight);

    // The modes to ask for, best first, each once. With a `wanted` size (its sides above 0):
    // that size, then the wide mode of the frame's shape (SameShape), which shows a wide movie
    // on a wide screen as large as the screen allows where a 4:3 mode would add bars on all
    // four sides. Then the ladder's mode, and 640 x 480 unless the ladder's mode is of the 640
    // row (which has no fall-back of its own). Fills out[0..count) and returns count.
    static int32_t Candidates(int32_t frameWidth, int32_t frameHeight, DisplayModeSize wanted,
                              DisplayModeSize out[kMaxCandidates]);

    // Asks the display for each candidate in turn at the depth until one is set, and says in
    // the debug log which mode was refused and what comes instead. The index of the mode set,
    // or kDesktopMode when every one was refused: the mode that is current (the desktop's)
    // stays.
    static int32_t SetFirstAccepted(IDirectDraw2* directDraw2, const DisplayModeSize* candidates,
                                    int32_t count, int32_t depth);

    // The frame scaled to fit the area with its shape kept and centred: it fills the area's
    // width or its height (both when the shapes match). An empty rectangle for an empty frame
    // or area.
    static RECT FitFrame(const RECT& area, int32_t frameWidth, int32_t frameHeight);

    // True when the frame, copied as it is, fits the area and fills its width or its height:
    // the display took the movie's own mode or a ladder mode made for it.
    static bool FillsASide(const RECT& area, int32_t frameWidth, int32_t frameHeight);
};
