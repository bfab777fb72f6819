// "Load" of a generated lesson of about 10 MB (LoadScript: read, guard, parse, build the
// tree) against TinyXML's LoadFile alone on the same file. Memory first, each in a fresh
// child process: the rise of the peak resident set during LoadFile and during Load, and
// the heap the loaded tree keeps. Then time, seven rounds each, and the ratio of the
// medians. Goals: peak rise within 1.3 times LoadFile's, tree within 3 times the file,
// Load within 1.3 times the bare parse. The lesson is written to $TMPDIR (default /tmp)
// and removed afterwards unless LOAD_BENCH_KEEP is set.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lesson_elements.h"
#include "loader.h"
#include "script_document.h"

namespace {

std::string g_strPath;

// A lesson like a long course: a cast of texts and sounds, scenes of actions with acts,
// inputs and branches; texts in several scripts.
std::string GenerateLesson(size_t targetBytes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<document version=\"3\" type=\"PlacementTest\" scripttype=\"course\">\n";
    xml += "  <ptgrade ans=\"4\" levelcount=\"5\" grade=\"2\"/>\n  <cast>\n";
    const size_t castBytes = targetBytes / 4;
    for (int i = 0; xml.size() < castBytes; ++i) {
        const std::string n = std::to_string(i);
        xml += "    <txt id=\"t" + n + "\" text=\"Übung " + n +
               ": ¿Dónde está la estación? – 駅はどこですか &amp; more\" role=\"prompt\"/>\n";
        xml += "    <wav id=\"w" + n + "\" src=\"sounds/w" + n + ".wav\" file=\"w" + n +
               ".wav\" text=\"Hör zu\"/>\n";
    }
    xml += "  </cast>\n";
    for (int s = 0; xml.size() < targetBytes; ++s) {
        const std::string sn = std::to_string(s);
        xml += "  <scene id=\"s" + sn + "\">\n";
        for (int a = 0; a < 40 && xml.size() < targetBytes; ++a) {
            const std::string id = sn + "_" + std::to_string(a);
            xml += "    <action id=\"a" + id + "\">\n";
            xml += "      <act id=\"t" + std::to_string(a) +
                   "\" text=\"Lies den Satz\" x=\"10\" "
                   "y=\"20\" width=\"300\" height=\"40\" fontsize=\"12\"/>\n";
            xml += "      <!-- the learner answers here -->\n";
            xml += "      <input id=\"i" + id + "\" maxcount=\"3\">\n";
            xml += "        <act id=\"p" + id + "\" text=\"Was siehst du?\"/>\n";
            xml += "        <switch>\n";
            xml += "          <case value=\"t1\"><act id=\"ok" + id +
                   "\" text=\"Richtig!\"/><endinput/></case>\n";
            xml += "          <default><act id=\"no" + id +
                   "\" text=\"Noch einmal\"/><rewind/>"
                   "</default>\n";
            xml += "        </switch>\n";
            xml += "        <noinput><act id=\"n" + id + "\"/></noinput>\n";
            xml += "        <onmaxcount><act id=\"m" + id + "\"/><endinput/></onmaxcount>\n";
            xml += "      </input>\n    </action>\n";
        }
        xml += "  </scene>\n";
    }
    xml += "</document>\n";
    return xml;
}

// A field of /proc/self/status in kB; -1 when unreadable.
long StatusKb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kb = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kb = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

// Sets the peak resident set back to the current one; the current one in kB.
long ResetPeak() {
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    return StatusKb("VmHWM");
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct MemoryFigures {
    long peakRiseKb = -1;
    long long retained = -1;  // bytes still in use once the work is done
};

// Runs `work` in a fresh child process and measures it there, so that neither the other
// measurement nor the timing rounds leave memory behind that it could reuse.
template <typename Work>
MemoryFigures MeasureInChild(Work work) {
    MemoryFigures figures;
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        MemoryFigures measured;
        const size_t heapBefore = HeapInUse();
        const long before = ResetPeak();
        const bool kept = work();
        measured.peakRiseKb = StatusKb("VmHWM") - before;
        measured.retained = kept ? static_cast<long long>(HeapInUse() - heapBefore) : -1;
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        _exit(written == sizeof measured ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &figures, sizeof figures) != sizeof figures)
            figures = MemoryFigures();
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return figures;
}

void BareLoadFile(benchmark::State& state) {
    for (auto _ : state) {
        TiXmlDocument xml(g_strPath.c_str());
        benchmark::DoNotOptimize(xml.LoadFile());
    }
}

void Load(benchmark::State& state) {
    for (auto _ : state) {
        LoadedScript loaded;
        if (LoadScript(g_strPath, &loaded) != 0)
            state.SkipWithError("the lesson did not load");
        // Releasing belongs to the next "Load" or "Clear", not to this one.
        state.PauseTiming();
        if (loaded.document != nullptr) {
            loaded.document->ReleaseChildren();
            loaded.document->Release();
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BareLoadFile)->Unit(benchmark::kMillisecond)->Repetitions(7)->Iterations(3);
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Repetitions(7)->Iterations(3);

// Keeps the median real time of each benchmark for the ratio.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_median;
};

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("TMPDIR");
    g_strPath = std::string(dir != nullptr ? dir : "/tmp") + "/load-bench-" +
                std::to_string(getpid()) + ".xml";
    const std::string lesson = GenerateLesson(size_t{10} << 20);
    if (FILE* file = std::fopen(g_strPath.c_str(), "wb")) {
        std::fwrite(lesson.data(), 1, lesson.size(), file);
        std::fclose(file);
    } else {
        std::fprintf(stderr, "cannot write %s\n", g_strPath.c_str());
        return 1;
    }
    std::printf("lesson: %zu bytes\n", lesson.size());

    const MemoryFigures bareMemory = MeasureInChild([] {
        TiXmlDocument xml(g_strPath.c_str());
        return xml.LoadFile() && false;  // nothing kept
    });
    const MemoryFigures loadMemory = MeasureInChild([] {
        LoadedScript loaded;
        // Kept to the end of the child: the tree's retained memory is measured with it.
        return LoadScript(g_strPath, &loaded) == 0;
    });

    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (std::getenv("LOAD_BENCH_KEEP") == nullptr)
        std::remove(g_strPath.c_str());

    if (bareMemory.peakRiseKb > 0 && loadMemory.peakRiseKb > 0) {
        const double ratio =
            static_cast<double>(loadMemory.peakRiseKb) / static_cast<double>(bareMemory.peakRiseKb);
        std::printf(
            "peak resident set rise: LoadFile %.1f MB, Load %.1f MB, ratio %.2f (goal: at "
            "most 1.3) %s\n",
            bareMemory.peakRiseKb / 1024.0, loadMemory.peakRiseKb / 1024.0, ratio,
            ratio <= 1.3 ? "met" : "MISSED");
    } else {
        std::printf("peak resident set rise: not measured (no /proc/self/status)\n");
    }
    if (loadMemory.retained >= 0) {
        const double ratio =
            static_cast<double>(loadMemory.retained) / static_cast<double>(lesson.size());
        std::printf("tree retained: %.1f MB, ratio %.2f to the file (goal: at most 3) %s\n",
                    static_cast<double>(loadMemory.retained) / (1 << 20), ratio,
                    ratio <= 3 ? "met" : "MISSED");
    }
    const double bare = reporter.m_median["BareLoadFile"];
    const double load = reporter.m_median["Load"];
    if (bare > 0 && load > 0) {
        const double ratio = load / bare;
        std::printf("Load / LoadFile = %.3f (goal: at most 1.3) %s\n", ratio,
                    ratio <= 1.3 ? "met" : "MISSED");
    }
    return 0;
}
