#pragma once
// A prompter for tests: records every box and answers file dialogs from a
// queue, so no test blocks on a modal window. Installs itself while alive.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/prompter.h"

class RecordingPrompter final : public Prompter {
public:
    struct Box {
        std::string text;
        MessageIcon icon;
    };

    RecordingPrompter() { InstallPrompter(this); }
    ~RecordingPrompter() override { InstallPrompter(nullptr); }
    RecordingPrompter(const RecordingPrompter&) = delete;
    RecordingPrompter& operator=(const RecordingPrompter&) = delete;

    void ShowMessage(const std::string& text, MessageIcon icon) override
    {
        std::function<void()> onMessage;
        {
            std::lock_guard lock(m_mutex);
            m_boxes.push_back({text, icon});
            onMessage = m_onMessage;
        }
        // While the box would be up.
        if (onMessage) onMessage();
    }
    std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) override
    {
        return Answer(request);
    }
    std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) override
    {
        return Answer(request);
    }
    // Questions are answered from their own queue (No when it is empty).
    bool AskYesNo(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(text);
        if (m_yesNo.empty()) return false;
        const bool yes = m_yesNo.front();
        m_yesNo.pop_front();
        return yes;
    }
    std::optional<std::string> AskFolder(const FileDialogRequest& request) override { return Answer(request); }
    void SetNextAnswer(bool yes)
    {
        std::lock_guard lock(m_mutex);
        m_yesNo.push_back(yes);
    }
    std::vector<std::string> Questions() const
    {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }
    // A file dialog closed so while it is open gives no name, in place of
    // the answer it would have given.
    void CloseOpenDialogs() override
    {
        std::lock_guard lock(m_mutex);
        ++m_closes;
        m_fileDialogClosed = m_fileDialogOpen;
    }

    // Runs while each later box is up, as the user might act then.
    void SetOnMessage(std::function<void()> onMessage)
    {
        std::lock_guard lock(m_mutex);
        m_onMessage = std::move(onMessage);
    }

    // Runs while each later file dialog is open, as the user and the world
    // might act then.
    void SetOnFileDialog(std::function<void()> onFileDialog)
    {
        std::lock_guard lock(m_mutex);
        m_onFileDialog = std::move(onFileDialog);
    }

    // The next file dialog answers with name (nullopt: the user cancels).
    void SetNextFileName(std::optional<std::string> name)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(name));
    }
    std::vector<Box> Boxes() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }
    std::vector<FileDialogRequest> FileRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // How often the boxes and file dialogs open were closed from outside.
    int Closes() const
    {
        std::lock_guard lock(m_mutex);
        return m_closes;
    }

private:
    std::optional<std::string> Answer(const FileDialogRequest& request)
    {
        std::function<void()> onFileDialog;
        {
            std::lock_guard lock(m_mutex);
            onFileDialog = m_onFileDialog;
            m_fileDialogOpen = true;
        }
        if (onFileDialog) onFileDialog();
        std::lock_guard lock(m_mutex);
        m_fileDialogOpen = false;
        m_requests.push_back(request);
        const bool closed = std::exchange(m_fileDialogClosed, false);
        if (m_answers.empty()) return std::nullopt;
        std::optional<std::string> answer = std::move(m_answers.front());
        m_answers.pop_front();
        return closed ? std::nullopt : answer;
    }

    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::vector<FileDialogRequest> m_requests;
    std::deque<std::optional<std::string>> m_answers;
    std::deque<bool> m_yesNo;
    std::vector<std::string> m_questions;
    std::function<void()> m_onMessage;
    std::function<void()> m_onFileDialog;
    int m_closes = 0;
    bool m_fileDialogOpen = false;
    bool m_fileDialogClosed = false;
};
