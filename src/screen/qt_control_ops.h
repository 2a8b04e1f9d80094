#pragma once
// The control operations on the dialog's Qt widgets.
//
// A call from a thread other than the dialog's is carried to the dialog's
// thread as one blocking call (a queued call that waits for its result),
// like a window message sent from a worker: the dialog's thread must keep
// running its event loop meanwhile, and must never wait for a worker that is
// inside such a call. Once the hand-off is closed such calls do nothing and
// queries answer with a zero value.

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "block/control_ops.h"
#include "form/control_template.h"
#include "screen/dialog_builder.h"
#include "screen/dialog_thread.h"

class QWidget;

class QtControlOps final : public ControlOps {
public:
    // dialog holds controls (as BuildDialogControls returned them) and must
    // outlive this object.
    QtControlOps(QWidget& dialog, DialogControls controls);

    bool HasControl(int id) const override;

    void ShowControl(int id, bool show) override;
    void EnableControl(int id, bool enable) override;
    bool IsControlVisible(int id) const override;
    bool IsControlDisabled(int id) const override;
    bool IsEdit(int id) const override;

    bool IsChecked(int id) const override;
    void SetCheck(int id, bool checked) override;

    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;

    void SetFocus(int id) override;
    void SelectAllText(int id) override;
    void FocusPreviousControl() override;

    void ComboReset(int id) override;
    int ComboAdd(int id, const std::string& text) override;
    void ComboSetItemData(int id, int index, std::int32_t data) override;
    std::int32_t ComboGetItemData(int id, int index) const override;
    int ComboCount(int id) const override;
    void ComboSelect(int id, int index) override;
    int ComboCurrent(int id) const override;
    int ComboFind(int id, std::int32_t data) const override;

    std::uint32_t GetIpAddress(int id) const override;
    void SetIpAddress(int id, std::uint32_t address) override;

    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;
    // While false, ShowMessage shows nothing. On the dialog's thread.
    void SetMessagesShown(bool shown) { m_messagesShown = shown; }

    // Fills every option list as the dialog starts, as FillOptionLists does,
    // each list's entries inserted in one step rather than one by one.
    void FillOptionListsAtOnce();

    // The widget of a control, or nullptr; for the dialog's own thread only.
    QWidget* Widget(int id) const;
    const DialogControls& Controls() const { return m_controls; }

    // Runs step on the dialog's thread and waits for it, from any thread;
    // false when the hand-off has been closed and the step did not run.
    bool RunOnDialogThread(const std::function<void()>& step) const { return m_dialogThread->Run(step); }
    // Once the dialog ends: calls from other threads no longer reach it.
    void CloseDialogThread() { m_dialogThread->Close(); }

    // The most characters of a control's text that count.
    static constexpr int kMaxTextChars = 63;

private:
    template <typename F>
    auto OnDialogThread(F&& step) const;

    QWidget* m_dialog;
    DialogControls m_controls;
    bool m_messagesShown = true;
    // Created with the controls, so on the dialog's thread.
    std::unique_ptr<DialogThreadRunner> m_dialogThread = std::make_unique<DialogThreadRunner>();
};
