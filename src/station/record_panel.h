#pragma once
// The record as the line sees it: the recent attempts of every station
// (time, station, operator, serial, port, row, values, outcome), filtered by
// serial number; an attempt opened shows what was written and what was read
// back; the table exported as CSV. Queries run on a thread of their own.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "record/record_store.h"
#include "station/task_thread.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class RecordPanel : public QWidget {
    Q_OBJECT
public:
    // How many attempts the table holds, newest first.
    static constexpr std::size_t kShownAttempts = 500;

    explicit RecordPanel(QWidget* parent = nullptr);

    // The record to show; empty for none.
    void SetRecord(const std::string& db);
    // The attempts of that serial number (all of them for "").
    void ShowSerial(const QString& serial);
    // Reads the record again.
    void Refresh();

    const std::vector<ProvisionAttempt>& Attempts() const { return m_attempts; }
    QTableWidget* Table() const { return m_table; }

Q_SIGNALS:
    // The table holds what the record said last.
    void Filled();

private:
    void Fill(std::vector<ProvisionAttempt> attempts, const std::string& error);
    void OpenAttempt();
    void ExportCsv();

    std::string m_db;
    QLineEdit* m_serial;
    QTableWidget* m_table;
    QLabel* m_problem;
    QPushButton* m_open;
    QPushButton* m_export;
    std::vector<ProvisionAttempt> m_attempts;
    unsigned m_asked = 0;  // the query whose answer the table waits for
    // Last, so that it ends before what its jobs' answers reach.
    DialogThreadRunner m_windowThread;
    std::unique_ptr<TaskThread> m_queries;
};
