// Threads as a host uses them, under ThreadSanitizer: one thread processes
// blocks without pause while another changes parameters, programs, program
// names and reads texts as fast as it can, and, where the plug-in has an
// editor, a third opens it in a window of a virtual X server, sets its knob
// mode, idles it (meters running) and closes it again. Any data race report
// fails the run, as does a heap allocation inside processing.
//
// Usage: thread_traffic PLUGIN [SECONDS]
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robust_host.h"
#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fills its buffers once, then processes blocks until the stop flag is set. `blocks` is a plain
// long written only by this thread, and main reads it only after join, so the two never race.
void audioThread(robust::Plugin& plugin, const std::atomic<bool>& stop, long& blocks)
{
    // Matches the block size that main announces with effSetBlockSize before this thread starts.
    constexpr int32_t kFrames = 256;
    // All four vectors are sized here, before the first block, so the processing loop itself makes
    // no heap allocation.
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    // The fixed seed gives the same noise input on every run.
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int32_t i = 0; i < kFrames; ++i) {
        inL[static_cast<size_t>(i)] = noise(random);
        inR[static_cast<size_t>(i)] = noise(random);
    }
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // A relaxed load is enough because the flag only ends the loop, and the counters are read
    // after join.
    while (!stop.load(std::memory_order_relaxed)) {
        // Every fourth block uses the accumulating call and the rest use the replacing one. Blocks
        // 3, 7, 11 and so on go through process.
        if (blocks % 4 == 3)
            plugin.process(in, out, kFrames);
        else
            plugin.processReplacing(in, out, kFrames);
        ++blocks;
    }
}

// Makes one random host call per round until stopped. `changes` counts rounds, not dispatcher
// calls, because a round can make up to three calls.
void hostThread(robust::Plugin& plugin, const std::atomic<bool>& stop, long& changes)
{
    std::minstd_rand random(11);
    // Both counts are read once, before the loop.
    const int32_t params = plugin.effect->numParams;
    const int32_t programs = plugin.effect->numPrograms;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    char text[256];
    while (!stop.load(std::memory_order_relaxed)) {
        // The index is drawn from [0, params + 6), so text queries and getParameter also receive
        // up to six indices past the last parameter.
        const int32_t index = static_cast<int32_t>(random() % static_cast<unsigned>(params + 6));
        // Cases 0 to 4 each have a 1 in 9 chance, and the default covers results 5 to 8, so 4
        // rounds in 9 set a parameter.
        switch (random() % 9) {
        case 0:
            // The program number always lies in [0, programs).
            plugin.dispatch(effSetProgram, 0, static_cast<intptr_t>(random() % static_cast<unsigned>(programs)));
            break;
        case 1:
            // Renames the current program, then reads the name back into the same 256-byte buffer.
            plugin.dispatch(effSetProgramName, 0, 0, const_cast<char*>(random() % 2 ? "Init" : "Traffic"));
            plugin.dispatch(effGetProgramName, 0, 0, text);
            break;
        case 2:
            plugin.dispatch(effGetParamDisplay, index, 0, text);
            plugin.dispatch(effGetParamName, index, 0, text);
            plugin.dispatch(effGetParamLabel, index, 0, text);
            break;
        case 3:
            plugin.getParameter(index);
            // Indices 0 to 19 may lie beyond numPrograms.
            plugin.dispatch(effGetProgramNameIndexed, static_cast<int32_t>(random() % 20), 0, text);
            break;
        case 4:
            plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo"));
            plugin.dispatch(effGetVendorString, 0, 0, text);
            break;
        default:
            // The modulo brings an out-of-range index back in. For example, with 10 parameters a
            // draw of 14 queries 14 but sets parameter 4.
            plugin.setParameter(index % params, unit(random));
            break;
        }
        ++changes;
    }
}

// Opens, idles and closes the editor in a window of its own X connection.
void editorThread(robust::Plugin& plugin, const std::atomic<bool>& stop, long& opens, bool& failed)
{
    // Connects through DISPLAY, which main pointed at the virtual server before any thread
    // started.
    Display* display = XOpenDisplay(nullptr);
    // main reads `failed` after joining this thread.
    if (!display) {
        std::printf("FAIL no X connection for the editor thread\n");
        failed = true;
        return;
    }
    const int screen = DefaultScreen(display);
    // An 800 by 600 black top-level window that becomes the parent the editor opens into.
    const ::Window parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 800, 600, 0,
                                                BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, parent);
    // Waits until the server has created and mapped the window, so its handle is valid before the
    // editor receives it.
    XSync(display, False);
    while (!stop.load(std::memory_order_relaxed)) {
        // The plug-in fills in the rectangle pointer, and the result is not used.
        ERect* rect = nullptr;
        plugin.dispatch(effEditGetRect, 0, 0, &rect);
        // Editor opcodes, the knob mode among them, come on the editor's thread.
        plugin.dispatch(effSetEditKnobMode, 0, opens % 3);
        // A return of 0 means the editor refused to open. The loop ends, but the parent window is
        // still destroyed below.
        if (plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) == 0) {
            std::printf("FAIL the editor did not open\n");
            failed = true;
            break;
        }
        // Up to 20 idles with 2 ms between them, about 40 ms per opening. A stop ends the idling
        // early, but the editor is still closed.
        for (int i = 0; i < 20 && !stop.load(std::memory_order_relaxed); ++i) {
            // Changes the knob mode while the editor is open. For example, with opens = 4 it opens
            // with mode 1 and switches to mode 2.
            if (i == 10)
                plugin.dispatch(effSetEditKnobMode, 0, (opens + 1) % 3);
            plugin.dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Each open is closed before the next one, so at most one editor exists at a time.
        plugin.dispatch(effEditClose);
        ++opens;
    }
    // This is reached both after a stop and after a failed open.
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PLUGIN [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    // Defaults to 2 seconds. atof gives 0 for text that is not a number, which makes the run end
    // at once.
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;

    robust::Library library(name);
    if (!library.loaded()) {
        std::printf("FAIL cannot load %s: %s\n", name.c_str(), library.problem().c_str());
        return 1;
    }

    // A virtual display before any thread starts (setenv is not thread-safe).
    testx::VirtualDisplay xvfb;
    // With no virtual server, DISPLAY is removed so the plug-in finds no display at all.
    if (xvfb.running())
        setenv("DISPLAY", xvfb.name().c_str(), 1);
    else
        unsetenv("DISPLAY");

    robust::Plugin plugin(library);
    if (!plugin.loaded()) {
        std::printf("FAIL the entry point of %s refused\n", name.c_str());
        return 1;
    }
    // `time` lives on main's stack until after plugin.close, so the pointer stored in the plugin
    // stays valid for the whole run.
    VstTimeInfo time{};
    time.tempo = 120.0;
    time.flags = kVstPpqPosValid | kVstTempoValid;
    plugin.timeInfo = &time;
    // The sample rate and block size are set before effMainsChanged 1 switches processing on.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(effSetBlockSize, 0, 256);
    plugin.dispatch(effMainsChanged, 0, 1);

    // The editor thread runs only when the plug-in reports an editor and the virtual server is
    // running.
    const bool hasEditor = (plugin.effect->flags & effFlagsHasEditor) != 0;
    std::atomic<bool> stop{false};
    // Each counter and the failure flag is written by exactly one thread and read after that
    // thread is joined.
    long blocks = 0, changes = 0, opens = 0;
    bool editorFailed = false;
    // std::ref is needed because std::thread copies its arguments.
    std::thread audio(audioThread, std::ref(plugin), std::cref(stop), std::ref(blocks));
    std::thread host(hostThread, std::ref(plugin), std::cref(stop), std::ref(changes));
    std::thread editor;
    if (hasEditor && xvfb.running())
        editor = std::thread(editorThread, std::ref(plugin), std::cref(stop), std::ref(opens), std::ref(editorFailed));
    else if (hasEditor)
        std::printf("%s: no virtual display (%s), editor not exercised\n", name.c_str(), xvfb.problem().c_str());

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // A sequentially consistent store that each worker sees on its next relaxed poll.
    stop = true;
    // All workers are joined before the counters are read and before processing is switched off.
    audio.join();
    host.join();
    // The editor thread may never have started, so it is joined only if joinable.
    if (editor.joinable())
        editor.join();
    // Mains are switched off only once no thread touches the plug-in any more.
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.close();

    std::printf("%s: %ld blocks, %ld host calls, %ld editor openings\n", name.c_str(), blocks, changes, opens);
    // Allocations during processing fail the run even when the editor thread succeeded.
    if (const long allocations = robust::allocationsWhileProcessing()) {
        std::printf("FAIL %s: %ld heap allocations while processing\n", name.c_str(), allocations);
        return 1;
    }
    return editorFailed ? 1 : 0;
}
