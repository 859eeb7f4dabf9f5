// Figures of one playback that hosts and tools read while it runs (rvxplay's progress line,
// benchmarks): frames shown and skipped, and the play clock since the first frame.
#pragma once

#include <cstdint>

#include "engine/ResultCode.h"

struct PlaybackStats {
    int32_t framesShown;    // frames presented or handed to the host with NOTIFY_FRAME
    int32_t framesSkipped;  // frames decoded but not shown because they were late
    int32_t framesDecoded;  // video chunks taken from the video ring and decoded
    int32_t framesPassed;   // of those, frames before PlayFrom's start frame: decoded only
    double playTimeMs;      // play clock since the first frame was decoded (0 before it)
    float lastDueMs;        // due time of the frame last shown or skipped, play-clock ms after
                            // the first frame (0 for the first frame)
    int32_t paused;         // 1 while the presentation thread holds playback paused
    float framesPerSecond;  // the rate frames are paced by (0 until the presentation starts)
    int32_t ended;          // 1 once the playback has ended: the stream thread has left its loop
                            // and sends (or has sent) NOTIFY_END; endResult is then final
    ResultCode endResult;   // why it ended, once ended (OK while it runs):
                            //   OK                  the data ended where the movie says it does
                            //                       (at its end of data or a zero size word, after
                            //                       the frames its header declares), and
                            //                       everything read was shown and heard (but for
                            //                       the sound after a sound device was lost: the
                            //                       pictures then go on without it);
                            //   ERR_STOPPED         a stop was asked (RequestStop, Stop, the window);
                            //   ERR_FILE_TRUNCATED  the file ended before the declared end of data
                            //                       (everything read was still shown and heard);
                            //   ERR_DATA_ENDS_EARLY the data ended (a zero or impossible size word,
                            //                       or its end of data) before the frames the
                            //                       header declares (what was read was played);
                            //   ERR_READ            reading the file failed before that end (the
                            //                       same: everything read before it was shown and
                            //                       heard);
                            //   ERR_NO_PICTURES     the movie holds no picture (sound alone);
                            //   ERR_DISPLAY_LOST    the window the movie was shown in is gone
                            //                       (destroyed, or its display lost): the playback
                            //                       ends at once, from the frame that found it gone;
                            //   any other code      the failure that ended the stream early (a
                            //                       malformed chunk ERR_BAD_CHUNK_TAG, undecodable
                            //                       sound ERR_ADPCM, ERR_NO_MEMORY, ...).
                            // The first cause wins: a stop asked after an abort keeps the abort.
};
