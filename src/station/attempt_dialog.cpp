#include "station/attempt_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "common/safe_text.h"
#include "form/unit_types.h"
#include "record/record_store.h"
#include "station/item_catalogue.h"
#include "station/qt_text.h"
#include "station/station_style.h"
#include "station/station_texts.h"

namespace {


QString Hex(std::uint8_t byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

QString BlockRow(const std::optional<PropertyBlock>& block, const std::optional<PropertyBlock>& other, int row)
{
    QStringList bytes;
    for (int i = row * 16; i < row * 16 + 16; ++i) {
        if (!block) {
            bytes << QStringLiteral("--");
            continue;
        }
        const std::uint8_t byte = (*block)[static_cast<std::size_t>(i)];
        const bool changed = other && (*other)[static_cast<std::size_t>(i)] != byte;
        bytes << (changed ? QStringLiteral("<b>%1</b>").arg(Hex(byte)) : Hex(byte));
    }
    return bytes.join(QLatin1Char(' '));
}

}  // namespace

QString BlocksHtml(const ProvisionAttempt& attempt)
{
    QString html = QStringLiteral("<pre>%1  %2 | %3\n")
                       .arg(QStringLiteral("    "), QString::fromUtf8(kAttemptBeforeColumn).leftJustified(47),
                            QString::fromUtf8(kAttemptAfterColumn));
    for (int row = 0; row < 16; ++row)
        html += QStringLiteral("%1  %2 | %3\n")
                    .arg(Hex(static_cast<std::uint8_t>(row * 16)) + QStringLiteral("  "),
                         BlockRow(attempt.blockBefore, attempt.blockAfter, row),
                         BlockRow(attempt.blockAfter, attempt.blockBefore, row));
    return html + QStringLiteral("</pre>");
}

AttemptDialog::AttemptDialog(const ProvisionAttempt& attempt, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(kAttemptCaption));
    setFont(StationFont(kBodyPixels));
    auto* column = new QVBoxLayout(this);
    QStringList head{OutsideText(attempt.time), OutsideText(attempt.station), OutsideText(attempt.operatorName),
                     OutsideText(attempt.serial.empty() ? std::string(kTileNoSerialText) : attempt.serial)};
    if (attempt.unitType) head << QString::fromStdString(UnitTypeText(static_cast<std::uint32_t>(*attempt.unitType)));
    if (attempt.planRow) head << QString::fromUtf8(kRowText).arg(*attempt.planRow);
    head << OutsideText(attempt.outcome);
    auto* summary = new QLabel(head.join(QStringLiteral("　")), this);
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    column->addWidget(summary);
    if (!attempt.verification.empty()) {
        auto* verification = new QLabel(QString::fromUtf8(kAttemptVerificationText).arg(OutsideText(attempt.verification)), this);
        verification->setTextFormat(Qt::PlainText);
        column->addWidget(verification);
    }
    if (!attempt.detail.empty()) {
        auto* detail = new QLabel(QString::fromUtf8(kAttemptDetailText).arg(OutsideText(attempt.detail)), this);
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        column->addWidget(detail);
    }

    auto* valuesHeading = new QLabel(QString::fromUtf8(kAttemptValuesLabel), this);
    column->addWidget(valuesHeading);
    auto* values = new QTableWidget(static_cast<int>(attempt.values.size()), 2, this);
    values->setHorizontalHeaderLabels({QString::fromUtf8(kItemColumnCaption), QString::fromUtf8(kColumnValues)});
    values->setEditTriggers(QAbstractItemView::NoEditTriggers);
    values->verticalHeader()->hide();
    values->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < values->rowCount(); ++i) {
        const auto& [key, value] = attempt.values[static_cast<std::size_t>(i)];
        values->setItem(i, 0, new QTableWidgetItem(OutsideText(ItemLabel(key))));
        values->setItem(i, 1, new QTableWidgetItem(OutsideText(value)));
    }
    values->resizeColumnToContents(0);
    values->setAccessibleName(valuesHeading->text());
    valuesHeading->setBuddy(values);
    column->addWidget(values, 1);

    auto* blocksHeading = new QLabel(QString::fromUtf8(kAttemptBlocksLabel), this);
    column->addWidget(blocksHeading);
    auto* blocks = new QTextBrowser(this);
    QFont fixed(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(kBodyPixels - 2);
    blocks->setFont(fixed);
    blocks->setHtml(BlocksHtml(attempt));
    blocks->setAccessibleName(blocksHeading->text());
    blocksHeading->setBuddy(blocks);
    column->addWidget(blocks, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QString::fromUtf8(kCloseText), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(860, 540);
}
