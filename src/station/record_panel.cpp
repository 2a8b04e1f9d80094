#include "station/record_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <sstream>

#include "common/safe_text.h"
#include "files/file_replace.h"
#include "operations/provision_values.h"
#include "record/attempt_csv.h"
#include "screen/prompter.h"
#include "station/attempt_dialog.h"
#include "station/record_reader.h"
#include "station/qt_text.h"
#include "station/station_style.h"
#include "station/station_texts.h"

namespace {

enum Column { kTime, kStation, kOperator, kSerial, kPort, kRow, kValues, kOutcome, kColumns };


}  // namespace

RecordPanel::RecordPanel(QWidget* parent) : QWidget(parent), m_queries(std::make_unique<TaskThread>())
{
    setFont(StationFont(kBodyPixels));
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* serialLabel = new QLabel(QString::fromUtf8(kSerialFilterLabel), this);
    m_serial = new QLineEdit(this);
    m_serial->setAccessibleName(serialLabel->text());
    m_serial->setClearButtonEnabled(true);
    serialLabel->setBuddy(m_serial);
    auto* refresh = new QPushButton(QString::fromUtf8(kRefreshText), this);
    m_open = new QPushButton(QString::fromUtf8(kOpenAttemptText), this);
    m_export = new QPushButton(QString::fromUtf8(kExportCsvText), this);
    bar->addWidget(serialLabel);
    bar->addWidget(m_serial, 1);
    bar->addWidget(refresh);
    bar->addWidget(m_open);
    bar->addWidget(m_export);
    column->addLayout(bar);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setHorizontalHeaderLabels({QString::fromUtf8(kColumnTime), QString::fromUtf8(kColumnStation),
                                        QString::fromUtf8(kColumnOperator), QString::fromUtf8(kColumnSerial),
                                        QString::fromUtf8(kColumnPort), QString::fromUtf8(kColumnRow),
                                        QString::fromUtf8(kColumnValues), QString::fromUtf8(kColumnOutcome)});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(kValues, QHeaderView::Stretch);
    m_table->setAccessibleName(QString::fromUtf8(kRecordTabText));
    column->addWidget(m_table, 1);
    m_problem = new QLabel(this);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);

    connect(m_serial, &QLineEdit::returnPressed, this, &RecordPanel::Refresh);
    connect(refresh, &QPushButton::clicked, this, &RecordPanel::Refresh);
    connect(m_open, &QPushButton::clicked, this, &RecordPanel::OpenAttempt);
    connect(m_table, &QTableWidget::cellActivated, this, [this] { OpenAttempt(); });
    connect(m_export, &QPushButton::clicked, this, &RecordPanel::ExportCsv);
}

void RecordPanel::SetRecord(const std::string& db)
{
    m_db = db;
    m_attempts.clear();
    m_table->setRowCount(0);
    Refresh();
}

void RecordPanel::ShowSerial(const QString& serial)
{
    m_serial->setText(serial);
    Refresh();
}

void RecordPanel::Refresh()
{
    HistoryFilter filter;
    filter.serial = m_serial->text().trimmed().toStdString();
    filter.newest = kShownAttempts;
    const unsigned asked = ++m_asked;
    const std::string db = m_db;
    m_queries->Post([this, asked, db, filter, &stop = m_queries->Stopping()] {
        // Each query opens the record afresh: a shared database may have
        // gone away since, and a file been made meanwhile.
        RecordReader reader(db, stop);
        std::string error;
        std::vector<ProvisionAttempt> attempts;
        RecordStore* store = reader.Store(error);
        if (store && !store->History(filter, attempts, error)) attempts.clear();
        else if (store) error.clear();
        Deliver(m_windowThread, [this, asked, attempts = std::move(attempts), error]() mutable {
            // An answer to a query asked again since is dropped.
            if (asked == m_asked) Fill(std::move(attempts), error);
        });
    });
}

void RecordPanel::Fill(std::vector<ProvisionAttempt> attempts, const std::string& error)
{
    m_attempts = std::move(attempts);
    m_problem->setText(error.empty() ? QString() : QString::fromUtf8(kRecordUnreadText) + QStringLiteral(" ") + OutsideText(error));
    m_problem->setVisible(!error.empty());
    m_table->setRowCount(static_cast<int>(m_attempts.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const ProvisionAttempt& attempt = m_attempts[static_cast<std::size_t>(row)];
        const QString cells[kColumns] = {
            OutsideText(attempt.time),
            OutsideText(attempt.station),
            OutsideText(attempt.operatorName),
            attempt.serial.empty() ? QString::fromUtf8(kTileNoSerialText) : OutsideText(attempt.serial),
            OutsideText(attempt.port),
            attempt.planRow ? QString::number(*attempt.planRow) : QString(),
            OutsideText(ValuesText(attempt.values)),
            OutsideText(attempt.outcome + (attempt.detail.empty() ? "" : ": " + attempt.detail)),
        };
        for (int c = 0; c < kColumns; ++c) m_table->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setSectionResizeMode(kValues, QHeaderView::Stretch);
    if (!m_attempts.empty()) m_table->selectRow(0);
    m_open->setEnabled(!m_attempts.empty());
    m_export->setEnabled(!m_attempts.empty());
    Q_EMIT Filled();
}

void RecordPanel::OpenAttempt()
{
    const int row = m_table->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_attempts.size()) return;
    AttemptDialog dialog(m_attempts[static_cast<std::size_t>(row)], window());
    dialog.exec();
}

void RecordPanel::ExportCsv()
{
    FileDialogRequest request;
    request.filter = kCsvFilter;
    request.defaultExtension = "csv";
    request.initialName = "history.csv";
    const std::optional<std::string> path = CurrentPrompter().AskSaveFileName(request);
    if (!path) return;
    std::ostringstream csv;
    WriteAttemptsCsv(m_attempts, csv);
    std::string why;
    if (!ReplaceFileContents(*path, csv.str(), &why)) {
        CurrentPrompter().ShowMessage(std::string(kCsvFailedText) + "\r\n" + why, MessageIcon::Warning);
        return;
    }
    CurrentPrompter().ShowMessage(kCsvSavedText, MessageIcon::Information);
}
