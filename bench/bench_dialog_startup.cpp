// What the settings dialog costs to open, beside what a bare Qt dialog with
// the same 277 controls costs: the time from construction through
// OnInitDialog to the first paint, and the resident memory that the open
// dialog adds to the process. Both dialogs are measured in the same run;
// the figures are printed, never asserted.
//
// The bare dialog holds Qt's own widgets of the same kinds (a line edit for
// each address control), placed absolutely at the same pixels, with the same
// captions, font and start visibility, and nothing else: no names, no
// fitting, no option lists, no data, no device watch.
//
// The settings dialog runs against the virtual bus on an empty temporary
// directory, so that its initialisation watches and detects as it does on
// a PC with no unit plugged in.
//
// The same once more for whole processes: from starting the program afresh
// to its dialog painted, Qt's start and the fonts included.
//
// Usage: bench_dialog_startup [ROUNDS] [WIDTHxHEIGHT]
//   ROUNDS defaults to 15. Without a display the program draws offscreen, on
//   a screen of WIDTHxHEIGHT (default 1280x1024, a technician's screen on
//   which the dialog fits; the offscreen platform's own is 800x800, smaller
//   than the dialog, which then opens scrolled).
// bench_dialog_startup --profile settings|bare [cold]
//   Opens one dialog in ProfiledOpening, after one opening of each dialog
//   unless cold, for valgrind --tool=callgrind --toggle-collect='*ProfiledOpening*'.

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "form/dialog_template.h"
#include "link/hid_device.h"
#include "link/unit_bus.h"
#include "screen/dialog_builder.h"
#include "screen/qvl_app.h"
#include "screen/qvl_dlg.h"

namespace {

// Phases of one opening, in milliseconds.
struct Opening {
    double construct = 0;  // the constructor
    double init = 0;       // OnInitDialog (settings dialog only)
    double paint = 0;      // show() to the end of the first paint
    double cpu = 0;        // the thread's processor time for all three
    double Total() const { return construct + init + paint; }
};

// Notes the first paint in the dialog's window; the rest of it paints in the
// same pass. The dialog itself may never paint where its children cover it
// (the settings dialog's scroll area does, on X11).
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget& window) : m_window(&window) {}
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window)
            painted = true;
        return false;
    }

private:
    QWidget* m_window;
};

// Processor time of this thread: on a loaded machine it varies less than
// the time on the clock.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Ms(QElapsedTimer& timer)
{
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

void ShowAndWaitForPaint(QWidget& dialog)
{
    FirstPaint watch(dialog);
    QCoreApplication::instance()->installEventFilter(&watch);
    dialog.show();
    QElapsedTimer guard;
    guard.start();
    while (!watch.painted && guard.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::instance()->removeEventFilter(&watch);
    if (!watch.painted) std::fprintf(stderr, "warning: no paint within 10 s\n");
}

QWidget* MakeBareControl(QWidget& dialog, const ControlTemplate& tmpl)
{
    const QString caption = CaptionForDisplay(tmpl.caption);
    switch (tmpl.kind) {
    case ControlKind::CheckBox:
        return new QCheckBox(caption, &dialog);
    case ControlKind::Button:
        return new QPushButton(caption, &dialog);
    case ControlKind::List:
        return new QComboBox(&dialog);
    case ControlKind::Edit:
    case ControlKind::IpAddress:
        return new QLineEdit(&dialog);
    case ControlKind::Text:
        return new QLabel(caption, &dialog);
    case ControlKind::HLine:
    case ControlKind::VLine: {
        auto* line = new QFrame(&dialog);
        line->setFrameShape(tmpl.kind == ControlKind::HLine ? QFrame::HLine : QFrame::VLine);
        return line;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(caption, &dialog);
    }
    return nullptr;
}

// The bare dialog: widgets placed where the template puts them, in its order.
std::unique_ptr<QDialog> MakeBareDialog()
{
    auto dialog = std::make_unique<QDialog>();
    const double dpi = dialog->logicalDpiY();
    const DialogBaseUnits units = BaseUnitsForDpi(dpi);
    dialog->setFont(DialogFont(dpi));
    dialog->setFixedSize(MapDialogRect(units, 0, 0, kDialogWidthDu, kDialogHeightDu).size());
    std::vector<const ControlTemplate*> byOrder(kDialogTemplate.size());
    for (const ControlTemplate& tmpl : kDialogTemplate) byOrder[static_cast<std::size_t>(tmpl.order)] = &tmpl;
    for (const ControlTemplate* tmpl : byOrder) {
        QWidget* widget = MakeBareControl(*dialog, *tmpl);
        widget->setGeometry(MapDialogRect(units, tmpl->x, tmpl->y, tmpl->w, tmpl->h));
        widget->setVisible(tmpl->visibleAtStart);
    }
    return dialog;
}

Opening OpenSettingsDialog(std::unique_ptr<CQVLDlg>& keep)
{
    Opening opening;
    const double cpuStart = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    keep = std::make_unique<CQVLDlg>();
    opening.construct = Ms(timer);
    keep->OnInitDialog();
    opening.init = Ms(timer);
    ShowAndWaitForPaint(*keep);
    opening.paint = Ms(timer);
    opening.cpu = ThreadCpuMs() - cpuStart;
    return opening;
}

Opening OpenBareDialog(std::unique_ptr<QDialog>& keep)
{
    Opening opening;
    const double cpuStart = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    keep = MakeBareDialog();
    opening.construct = Ms(timer);
    ShowAndWaitForPaint(*keep);
    opening.paint = Ms(timer);
    opening.cpu = ThreadCpuMs() - cpuStart;
    return opening;
}

// The virtual bus on an empty directory: no unit, nothing to wait for.
struct EmptyBus {
    QTemporaryDir dir;
    EmptyBus()
    {
        UnitBus bus = ChooseUnitBus(dir.path().toStdString());
        InstallHidBackend(std::move(bus.backend));
        theApp.m_makeDeviceWatcher = std::move(bus.makeWatcher);
    }
    ~EmptyBus() { InstallHidBackend(nullptr); }
};

long ResidentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Memory {
    long before = 0;  // KiB resident with the application up, before the dialog
    long after = 0;   // KiB resident with the dialog open and painted
    long Added() const { return after - before; }
};

// Opens one dialog in a fresh process, so that neither dialog inherits the
// other's caches, and reports the resident memory before and after.
Memory MeasureInChild(int argc, char** argv, bool settings)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        QApplication app(argc, argv);
        EmptyBus bus;
        // What any Qt program pays before its first window: the style and
        // the dialog font loaded.
        { QWidget warm; warm.setFont(DialogFont(warm.logicalDpiY())); (void)warm.fontMetrics().height(); }
        Memory memory;
        memory.before = ResidentKiB();
        std::unique_ptr<CQVLDlg> dlg;
        std::unique_ptr<QDialog> bare;
        if (settings) OpenSettingsDialog(dlg);
        else OpenBareDialog(bare);
        memory.after = ResidentKiB();
        (void)!::write(pipeFds[1], &memory, sizeof memory);
        std::_Exit(0);
    }
    ::close(pipeFds[1]);
    Memory memory;
    if (::read(pipeFds[0], &memory, sizeof memory) != sizeof memory) memory = {};
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return memory;
}

// The process-level start: this program started afresh opens one dialog,
// writes a byte to the descriptor it is given once the dialog has painted,
// and ends. The parent times from before the start to that byte.
constexpr const char* kOpenOnceOption = "--open-once";

int OpenOnce(int argc, char** argv, bool settings, int reportFd)
{
    QApplication app(argc, argv);
    EmptyBus bus;
    std::unique_ptr<CQVLDlg> dlg;
    std::unique_ptr<QDialog> bare;
    if (settings) OpenSettingsDialog(dlg);
    else OpenBareDialog(bare);
    const char done = 1;
    (void)!::write(reportFd, &done, 1);
    ::close(reportFd);
    std::_Exit(0);
}

// Milliseconds from starting this program afresh to its dialog painted.
double TimeProcessStart(const char* self, bool settings)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return 0;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        ::execl(self, self, kOpenOnceOption, settings ? "settings" : "bare", fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    char done = 0;
    const bool reported = ::read(pipeFds[0], &done, 1) == 1;
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return reported ? ms : 0;
}

Opening MedianOpening(const std::vector<Opening>& openings)
{
    std::vector<double> construct, init, paint;
    for (const Opening& o : openings) {
        construct.push_back(o.construct);
        init.push_back(o.init);
        paint.push_back(o.paint);
    }
    return {Median(construct), Median(init), Median(paint)};
}

double MedianTotal(const std::vector<Opening>& openings)
{
    std::vector<double> totals;
    for (const Opening& o : openings) totals.push_back(o.Total());
    return Median(totals);
}

double MedianCpu(const std::vector<Opening>& openings)
{
    std::vector<double> cpu;
    for (const Opening& o : openings) cpu.push_back(o.cpu);
    return Median(cpu);
}

// One opening on its own, for a profiler to collect; the dialogs stay open
// past it so that their destruction is not counted.
[[gnu::noinline]] void ProfiledOpening(bool settings, std::unique_ptr<CQVLDlg>& dlg, std::unique_ptr<QDialog>& bare)
{
    if (settings) OpenSettingsDialog(dlg);
    else OpenBareDialog(bare);
}

int Profile(int argc, char** argv, bool settings, bool cold)
{
    QApplication app(argc, argv);
    EmptyBus bus;
    if (!cold) {
        std::unique_ptr<CQVLDlg> dlg;
        std::unique_ptr<QDialog> bare;
        OpenBareDialog(bare);
        OpenSettingsDialog(dlg);
    }
    std::unique_ptr<CQVLDlg> dlg;
    std::unique_ptr<QDialog> bare;
    ProfiledOpening(settings, dlg, bare);
    return 0;
}

// Gives the offscreen platform one screen of the given size at 96 DPI
// through its configuration file, removed again when this object ends.
class OffscreenScreen {
public:
    explicit OffscreenScreen(const std::string& size)
    {
        int width = 0;
        int height = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "screen size %s is not WIDTHxHEIGHT\n", size.c_str());
            std::exit(2);
        }
        char pattern[] = "/tmp/bench-screen.XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0) return;
        m_path = pattern;
        const std::string json = "{ \"screens\": [ { \"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": " +
                                 std::to_string(width) + ", \"height\": " + std::to_string(height) +
                                 ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n";
        (void)!::write(fd, json.data(), json.size());
        ::close(fd);
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + m_path).c_str(), 1);
    }
    ~OffscreenScreen()
    {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    OffscreenScreen(const OffscreenScreen&) = delete;
    OffscreenScreen& operator=(const OffscreenScreen&) = delete;

private:
    std::string m_path;
};

}  // namespace

int main(int argc, char** argv)
{
    // Processes this one starts inherit the setting.
    std::unique_ptr<OffscreenScreen> screen;
    const bool child = argc > 1 && std::string(argv[1]) == kOpenOnceOption;
    if (!child && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        screen = std::make_unique<OffscreenScreen>(argc > 2 && argv[1][0] != '-' ? argv[2] : "1280x1024");
    if (argc == 4 && child) return OpenOnce(1, argv, std::string(argv[2]) == "settings", std::atoi(argv[3]));
    if (argc >= 3 && std::string(argv[1]) == "--profile")
        return Profile(1, argv, std::string(argv[2]) == "settings", argc > 3 && std::string(argv[3]) == "cold");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    // Memory first, in children forked before this process starts Qt.
    const Memory settingsMemory = MeasureInChild(argc, argv, true);
    const Memory bareMemory = MeasureInChild(argc, argv, false);

    // Whole processes, alternating, before this one starts Qt.
    std::vector<double> settingsStarts, bareStarts;
    for (int round = 0; round < std::max(3, rounds / 3); ++round) {
        settingsStarts.push_back(TimeProcessStart("/proc/self/exe", true));
        bareStarts.push_back(TimeProcessStart("/proc/self/exe", false));
    }

    QApplication app(argc, argv);
    EmptyBus bus;
    std::vector<Opening> settings, bare;
    // One opening of each untimed, to load the style, fonts and glyphs both use.
    for (int round = -1; round < rounds; ++round) {
        std::unique_ptr<CQVLDlg> dlg;
        std::unique_ptr<QDialog> plain;
        // Alternate which goes first, so drift hits both alike.
        Opening s, b;
        if (round % 2 == 0) {
            s = OpenSettingsDialog(dlg);
            dlg.reset();
            b = OpenBareDialog(plain);
        } else {
            b = OpenBareDialog(plain);
            plain.reset();
            s = OpenSettingsDialog(dlg);
        }
        if (round >= 0) {
            settings.push_back(s);
            bare.push_back(b);
        }
    }

    const Opening s = MedianOpening(settings);
    const Opening b = MedianOpening(bare);
    const double sTotal = MedianTotal(settings);
    const double bTotal = MedianTotal(bare);
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    std::printf("Screen %s, %dx%d available\n", qPrintable(QGuiApplication::platformName()), screenArea.width(),
                screenArea.height());
    std::printf("Opening the dialog to its first paint, median of %d rounds (ms)\n", rounds);
    std::printf("  %-16s %10s %10s %10s %10s\n", "", "construct", "init", "paint", "total");
    std::printf("  %-16s %10.2f %10.2f %10.2f %10.2f\n", "settings dialog", s.construct, s.init, s.paint, sTotal);
    std::printf("  %-16s %10.2f %10s %10.2f %10.2f\n", "bare dialog", b.construct, "-", b.paint, bTotal);
    std::printf("Resident memory (KiB): before the dialog, with it open, added by it\n");
    std::printf("  %-16s %10ld %10ld %10ld\n", "settings dialog", settingsMemory.before, settingsMemory.after,
                settingsMemory.Added());
    std::printf("  %-16s %10ld %10ld %10ld\n", "bare dialog", bareMemory.before, bareMemory.after, bareMemory.Added());
    const double sCpu = MedianCpu(settings);
    const double bCpu = MedianCpu(bare);
    std::printf("Processor time of the opening, median (ms): settings %.2f, bare %.2f\n", sCpu, bCpu);
    std::printf("time ratio (settings / bare): %.2f (target <= 1.50)\n", bTotal > 0 ? sTotal / bTotal : 0.0);
    std::printf("processor time ratio:         %.2f\n", bCpu > 0 ? sCpu / bCpu : 0.0);
    const double sStart = Median(settingsStarts);
    const double bStart = Median(bareStarts);
    std::printf("Process start to the dialog painted, median of %zu starts (ms): settings %.1f, bare %.1f\n",
                settingsStarts.size(), sStart, bStart);
    std::printf("process start ratio:          %.2f (target <= 1.30)\n", bStart > 0 ? sStart / bStart : 0.0);
    std::printf("memory ratio, whole process:  %.2f (target <= 1.30)\n",
                bareMemory.after > 0 ? static_cast<double>(settingsMemory.after) / bareMemory.after : 0.0);
    std::printf("memory ratio, dialog's own:   %.2f\n",
                bareMemory.Added() > 0 ? static_cast<double>(settingsMemory.Added()) / bareMemory.Added() : 0.0);
    return 0;
}
