#pragma once
// The built program on an X server of its own against simulated units,
// clicked and typed into with xdotool as a technician would.
//
// Buttons are found from the window's size and the dialog template, mapped
// to pixels as the dialog maps them. Whether the operation buttons are
// enabled is told by what a click on the load button does: its file dialog
// opens only when they are. A click on the save button, whose file dialog
// opens once no operation runs, orders the clicks before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "form/control_ids.h"
#include "form/dialog_template.h"
#include "screen/dialog_builder.h"
#include "screen_process/x_session.h"
#include "support/temp_dir.h"
#include "unitsim/simulator.h"

namespace by_hand {

constexpr int kDeadlineMs = 60000;  // sanitizer builds under load are slow
constexpr int kPollMs = 50;
constexpr std::uint8_t kReadCommand = 0x11;
constexpr std::size_t kPieces = 8;
// The file dialogs' own titles, in Qt's Japanese.
constexpr char kSaveTitle[] = "名前を付けて保存";
constexpr char kLoadTitle[] = "開く";

inline bool PollUntil(const std::function<bool()>& done, int deadlineMs = kDeadlineMs)
{
    return PollEvery(kPollMs, deadlineMs, done);
}

class ProgramDrivenByHand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.Path().empty());
        if (!x.SkipReason().empty()) GTEST_SKIP() << x.SkipReason();
        ASSERT_EQ(MissingTool({"xprop", "xwininfo", "xdotool"}), "") << "x11-utils, xdotool: scripts/install-deps.sh";
        unitsim::UnitConfig config;
        config.serial = "A1";
        a = sim.AddUnit(config);
        // B is A's block but for its unit ID, so that A's items would show.
        bBlock = *sim.GetBlock(a);
        bBlock[0] = static_cast<std::uint8_t>(bBlock[0] == 42 ? 43 : 42);
        config.serial = "B2";
        config.block = bBlock;
        config.plugged = false;
        b = sim.AddUnit(config);
    }

    // Starts the program and waits for its window and A's read at start.
    void StartWithA()
    {
        EnvChanges env = x.Env();
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        env.emplace_back("XDG_RUNTIME_DIR", session.Path());
        program.emplace(std::vector<std::string>{UNITSETTER_PROGRAM, "--bus", bus.Path()}, env);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(PollUntil([&] {
            const auto windows = x.ViewableWindows(program->Pid());
            if (windows.size() == 1) dialog = windows[0];
            return !dialog.empty() || !program->Running();
        }));
        ASSERT_TRUE(program->Running());
        const auto place = x.Place(dialog);
        ASSERT_TRUE(place);
        origin = *place;
        // The window's width gives the dialog's scale, as its DPI gave it.
        const double scale =
            place->width / double(MapDialogRect(BaseUnitsForDpi(96), 0, 0, kDialogWidthDu, kDialogHeightDu).width());
        units = BaseUnitsForDpi(96 * scale);
        ASSERT_EQ(MapDialogRect(units, 0, 0, kDialogWidthDu, kDialogHeightDu).size(),
                  QSize(place->width, place->height));
        ASSERT_TRUE(PollUntil([&] { return Commands(a).size() >= kPieces; }));
        ASSERT_TRUE(WaitUntilOperationsEnabled());
    }

    void Click(int id)
    {
        const ControlTemplate* control = FindControlTemplate(id);
        ASSERT_NE(control, nullptr);
        const QPoint centre = MapDialogRect(units, control->x, control->y, control->w, control->h).center();
        ASSERT_TRUE(x.Tool({"xdotool", "mousemove", std::to_string(origin.x + centre.x()),
                            std::to_string(origin.y + centre.y()), "click", "1"}));
    }

    // The first window of the program other than the dialog, and its title.
    std::pair<std::string, std::string> WaitForOtherWindow()
    {
        std::string window;
        PollUntil([&] {
            for (const auto& w : x.ViewableWindows(program->Pid()))
                if (w != dialog) window = w;
            return !window.empty();
        });
        const auto name = window.empty() ? std::nullopt : x.ReadName(window, "WM_NAME");
        return {window, name ? name->value : ""};
    }

    // Keys typed into window, which gets the keyboard first.
    bool Keys(const std::string& window, const std::vector<std::string>& keys, const std::string& text = "")
    {
        if (!x.Tool({"xdotool", "windowfocus", "--sync", window})) return false;
        if (!text.empty() && !x.Tool({"xdotool", "type", "--delay", "20", text})) return false;
        std::vector<std::string> command{"xdotool", "key", "--delay", "50"};
        command.insert(command.end(), keys.begin(), keys.end());
        return x.Tool(command).has_value();
    }

    // Closes the file dialog or box that window is.
    bool Dismiss(const std::string& window, const std::string& key)
    {
        if (!Keys(window, {key})) return false;
        return PollUntil([&] {
            const auto windows = x.ViewableWindows(program->Pid());
            return std::find(windows.begin(), windows.end(), window) == windows.end();
        });
    }

    // Clicks load then save; tells whether the load's dialog opened, closing
    // whichever did. Empty when neither opened.
    std::optional<bool> LoadOpens()
    {
        Click(kFileToScreenButtonId);
        Click(kScreenToFileButtonId);
        const auto [window, title] = WaitForOtherWindow();
        if (window.empty() || !Dismiss(window, "Escape")) return std::nullopt;
        if (title == kSaveTitle) return false;
        if (title == kLoadTitle) return true;
        ADD_FAILURE() << "a window titled \"" << title << "\" opened";
        return std::nullopt;
    }

    // The program rests with the operation buttons enabled: one unit, no
    // operation. A load clicked during an operation opens nothing, so this
    // asks again until it does.
    bool WaitUntilOperationsEnabled()
    {
        return PollUntil([&] { return LoadOpens().value_or(false); });
    }

    std::vector<std::uint8_t> Commands(const std::string& unit) const
    {
        std::vector<std::uint8_t> commands;
        for (const auto& request : sim.Requests(unit)) commands.push_back(request.frame.at(0));
        return commands;
    }
    std::size_t Writes(const std::string& unit) const
    {
        const auto commands = Commands(unit);
        return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(),
                                                      [](std::uint8_t c) { return c != kReadCommand; }));
    }

    TempDir session;
    TempDir bus;
    TempDir files;
    unitsim::Simulator sim{bus.Path()};
    XSession x;
    std::optional<ChildProcess> program;
    std::string dialog;
    WindowPlace origin;
    DialogBaseUnits units;
    std::string a;
    std::string b;
    unitsim::Block bBlock{};
};

}  // namespace by_hand
