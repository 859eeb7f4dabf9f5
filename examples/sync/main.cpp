// A host in synchronous mode: the engine makes its own window and DirectDraw objects, shows
// every frame itself, and Play returns only when the playback has ended. The host lends its
// module and, for a movie with sound, the DirectSound object. The engine's window stops the
// playback on Escape and when it is closed.
//
//     sync-host MOVIE.rvx
//
// It plays in a real window when a display is reachable, otherwise on the null screen (nothing
// is shown, the movie is paced as on a real display), with real sound when a sound device opens.
// Output on stdout: "end: CODE, N frames shown, M skipped". Exit status: 0 after the whole movie
// or a stop asked in the window, 1 when the movie cannot be played or its playback ended early
// (one line on stderr says why), 2 for a wrong command line.
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/dsound.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/win32.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sync-host MOVIE.rvx\n");
        return 2;
    }
    const char* movie = argv[1];

    // A real window where there is a display; the null screen where there is none. SDL's sound
    // device for the sound.
    if (!VvSelectScreen(VvScreen::Sdl)) {
        std::fprintf(stderr, "sync-host: no display is reachable: playing on the null screen\n");
        VvSelectScreen(VvScreen::Null);
    }
    VvSelectSoundDevice(VvSoundDevice::Sdl);

    PlayerParams params;
    {
        MoviePlayer probe;
        // The frame size is not needed: the engine sizes its own window to the frame.
        const ResultCode probed = probe.Probe(movie, &params, nullptr, nullptr);
        if (probed != OK) {
            std::fprintf(stderr, "sync-host: cannot play %s: %s (%s)\n", movie, ResultCodeName(probed),
                         ResultCodeMeaning(probed));
            return 1;
        }
    }

    // The engine would make the DirectSound object itself, but then a missing sound device fails
    // Play (ERR_NO_DIRECTSOUND). Made here, its absence only means playing silent, at the pace
    // the movie's sound implies.
    IDirectSound* directSound = nullptr;
    if (params.soundEnabled != 0 && DirectSoundCreate(nullptr, &directSound, nullptr) != DS_OK) {
        directSound = nullptr;
        params.soundEnabled = 0;
        if (params.soundFramesPerSecond > 0.0f) params.framesPerSecond = params.soundFramesPerSecond;
        std::fprintf(stderr, "sync-host: no sound device: playing without sound\n");
    }

    // Synchronous mode: notify message -1. With no window the engine registers a window class of
    // its own and makes a window centred on the screen with a client area of the frame size.
    PlaybackHost host{};
    host.instance = GetModuleHandleA(nullptr);
    host.window = nullptr;
    host.notifyMessage = -1;
    host.directSound = directSound;

    std::unique_ptr<MoviePlayer> player = std::make_unique<MoviePlayer>();
    player->Configure(&params);
    // Returns when the stream has ended (the end of the movie, an error, or a stop asked in the
    // engine's window); meanwhile it runs the message loop of this thread.
    const ResultCode played = player->Play(movie, &host);
    // Then Stop waits for the last of the engine's threads and releases what the engine made.
    player->Stop();
    const PlaybackStats stats = player->Stats();
    player.reset();
    if (directSound != nullptr) directSound->Release();  // after Stop: the engine's buffer used it

    if (played != OK) {
        std::fprintf(stderr, "sync-host: cannot play %s: %s (%s)\n", movie, ResultCodeName(played),
                     ResultCodeMeaning(played));
        return 1;
    }
    std::printf("end: %s, %d frames shown, %d skipped\n", ResultCodeName(stats.endResult), stats.framesShown,
                stats.framesSkipped);
    if (stats.endResult == ERR_STOPPED) return 0;  // a stop asked is not a failure
    if (stats.endResult != OK || stats.framesShown == 0) {
        const ResultCode why = stats.endResult != OK ? stats.endResult : ERR_END_OF_DATA;
        std::fprintf(stderr, "sync-host: %s ended early after %d frames: %s\n", movie, stats.framesDecoded,
                     ResultCodeMeaning(why));
        return 1;
    }
    return 0;
}
