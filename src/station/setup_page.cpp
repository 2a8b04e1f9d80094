#include "station/setup_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>
#include <sstream>

#include "files/property_image.h"
#include "operations/parallel_provisioning.h"
#include "operations/provision_values.h"
#include "record/record_uri.h"
#include "screen/prompter.h"
#include "station/item_catalogue.h"
#include "station/qt_text.h"
#include "station/record_reader.h"
#include "station/station_record.h"
#include "station/station_style.h"
#include "station/station_texts.h"

namespace {

QString Text(const char* text) { return QString::fromUtf8(text); }

// A line edit with a browse button beside it, both named for screen readers.
QWidget* WithBrowse(QLineEdit* edit, const QString& name, const std::function<void()>& browse, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(Text(kBrowseText), row);
    button->setAccessibleName(name + QStringLiteral(" ") + Text(kBrowseText));
    edit->setAccessibleName(name);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, row, browse);
    return row;
}

std::string PickFile(const char* filter, const std::string& current)
{
    FileDialogRequest request;
    request.filter = filter;
    if (!current.empty()) request.initialName = current;
    return CurrentPrompter().AskOpenFileName(request).value_or(current);
}

}  // namespace

SetupPage::SetupPage(QWidget* parent) : QWidget(parent), m_tasks(std::make_unique<TaskThread>())
{
    setFont(StationFont(kBodyPixels));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(Text(kSetupHeading));
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* columns = new QHBoxLayout(content);
    columns->addWidget(OrderBox(), 3);
    auto* right = new QVBoxLayout;
    right->addWidget(PlanBox());
    right->addWidget(OutputBox());
    auto* buttons = new QHBoxLayout;
    m_check = new QPushButton(Text(kCheckButtonText), content);
    m_start = new QPushButton(Text(kStartButtonText), content);
    QFont big = StationFont(kTileSerialPixels);
    big.setBold(true);
    m_start->setFont(big);
    buttons->addWidget(m_check);
    buttons->addWidget(m_start, 1);
    right->addLayout(buttons);
    m_result = new QLabel(content);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_result->setFocusPolicy(Qt::TabFocus);
    m_result->setAccessibleName(Text(kCheckResultLabel));
    right->addWidget(m_result, 1);
    columns->addLayout(right, 2);

    connect(m_check, &QPushButton::clicked, this, &SetupPage::Check);
    connect(m_start, &QPushButton::clicked, this, &SetupPage::Start);
    FillItems();
    UpdateEnabling();
    RefreshPlans();
}

SetupPage::~SetupPage() = default;

QWidget* SetupPage::OrderBox()
{
    auto* box = new QGroupBox(Text(kSetupHeading), this);
    auto* column = new QVBoxLayout(box);
    auto* fileLabel = new QLabel(Text(kOrderFileLabel), box);
    m_orderFile = new QLineEdit(box);
    fileLabel->setBuddy(m_orderFile);
    column->addWidget(fileLabel);
    column->addWidget(WithBrowse(m_orderFile, fileLabel->text(),
                                 [this] {
                                     m_orderFile->setText(
                                         QString::fromStdString(PickFile(kPropertyFileFilter, m_orderFile->text().toStdString())));
                                     OrderFileChanged();
                                 },
                                 box));
    connect(m_orderFile, &QLineEdit::editingFinished, this, &SetupPage::OrderFileChanged);
    auto* itemsLabel = new QLabel(Text(kItemsLabel), box);
    column->addWidget(itemsLabel);
    m_allItems = new QCheckBox(Text(kAllItemsText), box);
    column->addWidget(m_allItems);
    m_items = new QTreeWidget(box);
    m_items->setColumnCount(2);
    m_items->setHeaderLabels({Text(kItemColumnCaption), Text(kItemColumnKey)});
    m_items->setRootIsDecorated(false);
    m_items->setAccessibleName(itemsLabel->text());
    // Captions and keys whole; a narrow page scrolls the list sideways.
    // Captions and keys whole: a narrow page scrolls the list sideways.
    m_items->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_items->header()->setStretchLastSection(false);
    itemsLabel->setBuddy(m_items);
    column->addWidget(m_items, 1);
    m_setValues = new QLabel(box);
    m_setValues->setTextFormat(Qt::PlainText);
    m_setValues->setWordWrap(true);
    m_setValues->hide();
    column->addWidget(m_setValues);
    connect(m_allItems, &QCheckBox::toggled, this, &SetupPage::UpdateEnabling);
    return box;
}

QWidget* SetupPage::PlanBox()
{
    auto* box = new QGroupBox(Text(kPlanLabel), this);
    auto* form = new QVBoxLayout(box);
    m_planChoice = new QButtonGroup(box);
    m_noPlan = new QRadioButton(Text(kNoPlanText), box);
    m_planFileChoice = new QRadioButton(Text(kPlanFileText), box);
    m_storedPlanChoice = new QRadioButton(Text(kStoredPlanText), box);
    for (QRadioButton* choice : {m_noPlan, m_planFileChoice, m_storedPlanChoice}) m_planChoice->addButton(choice);
    m_noPlan->setChecked(true);
    form->addWidget(m_noPlan);
    form->addWidget(m_planFileChoice);
    m_planFile = new QLineEdit(box);
    form->addWidget(WithBrowse(m_planFile, m_planFileChoice->text(),
                               [this] {
                                   m_planFile->setText(QString::fromStdString(
                                       PickFile(kPlanFileFilter, m_planFile->text().toStdString())));
                                   m_planFileChoice->setChecked(true);
                               },
                               box));
    form->addWidget(m_storedPlanChoice);
    auto* stored = new QHBoxLayout;
    m_storedPlan = new QComboBox(box);
    m_storedPlan->setAccessibleName(m_storedPlanChoice->text());
    auto* refresh = new QPushButton(Text(kRefreshPlansText), box);
    stored->addWidget(m_storedPlan, 1);
    stored->addWidget(refresh);
    form->addLayout(stored);
    auto* recordLabel = new QLabel(Text(kRecordLabel), box);
    recordLabel->setWordWrap(true);
    m_record = new QLineEdit(box);
    m_record->setPlaceholderText(Utf8(ShownRecordName("")));
    recordLabel->setBuddy(m_record);
    form->addWidget(recordLabel);
    form->addWidget(WithBrowse(m_record, recordLabel->text(),
                               [this] {
                                   m_record->setText(QString::fromStdString(
                                       PickFile(kRecordFileFilter, m_record->text().toStdString())));
                                   RecordEdited();
                               },
                               box));
    connect(m_planChoice, &QButtonGroup::buttonToggled, this, &SetupPage::UpdateEnabling);
    connect(refresh, &QPushButton::clicked, this, &SetupPage::RefreshPlans);
    connect(m_record, &QLineEdit::editingFinished, this, &SetupPage::RecordEdited);
    return box;
}

QWidget* SetupPage::OutputBox()
{
    auto* box = new QGroupBox(Text(kLabelsLabel), this);
    auto* form = new QFormLayout(box);
    m_labelChoice = new QButtonGroup(box);
    m_noLabels = new QRadioButton(Text(kNoLabelsText), box);
    m_printerChoice = new QRadioButton(Text(kPrinterText), box);
    m_pdfChoice = new QRadioButton(Text(kPdfFolderText), box);
    for (QRadioButton* choice : {m_noLabels, m_printerChoice, m_pdfChoice}) m_labelChoice->addButton(choice);
    m_noLabels->setChecked(true);
    m_printer = new QComboBox(box);
    m_printer->addItems(QPrinterInfo::availablePrinterNames());
    m_printer->setAccessibleName(m_printerChoice->text());
    m_pdfFolder = new QLineEdit(box);
    form->addRow(m_noLabels);
    form->addRow(m_printerChoice, m_printer);
    form->addRow(m_pdfChoice);
    form->addRow(WithBrowse(m_pdfFolder, m_pdfChoice->text(),
                            [this] {
                                FileDialogRequest request;
                                request.folder = m_pdfFolder->text().toStdString();
                                if (const auto folder = CurrentPrompter().AskFolder(request)) {
                                    m_pdfFolder->setText(QString::fromStdString(*folder));
                                    m_pdfChoice->setChecked(true);
                                }
                            },
                            box));
    const auto sizeBox = [box](double value, const char* name) {
        auto* spin = new QDoubleSpinBox(box);
        spin->setRange(kMinimumLabelMm, kMaximumLabelMm);
        spin->setDecimals(1);
        spin->setValue(value);
        spin->setAccessibleName(Text(name));
        return spin;
    };
    m_labelWidth = sizeBox(kDefaultLabelWidthMm, kLabelWidthLabel);
    m_labelHeight = sizeBox(kDefaultLabelHeightMm, kLabelHeightLabel);
    form->addRow(Text(kLabelWidthLabel), m_labelWidth);
    form->addRow(Text(kLabelHeightLabel), m_labelHeight);
    m_operator = new QLineEdit(Utf8(LoginName()), box);
    m_operator->setAccessibleName(Text(kOperatorLabel));
    m_station = new QLineEdit(Utf8(StationName()), box);
    m_station->setAccessibleName(Text(kStationNameLabel));
    m_parallel = new QSpinBox(box);
    m_parallel->setRange(0, kMostUnitsAtOnce);
    m_parallel->setSpecialValueText(Text(kAllAtOnceText));
    m_parallel->setAccessibleName(Text(kParallelLabel));
    form->addRow(Text(kOperatorLabel), m_operator);
    form->addRow(Text(kStationNameLabel), m_station);
    form->addRow(Text(kParallelLabel), m_parallel);
    connect(m_labelChoice, &QButtonGroup::buttonToggled, this, &SetupPage::UpdateEnabling);
    return box;
}

void SetupPage::FillItems()
{
    for (const ItemEntry& entry : ItemCatalogue()) {
        auto* item = new QTreeWidgetItem(m_items, {Utf8(entry.caption), Utf8(entry.key)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, Qt::UserRole, Utf8(entry.key));
    }
}

void SetupPage::Fill(const StationSettings& settings)
{
    const WriteOrder& order = settings.order;
    m_orderFile->setText(QString::fromStdString(order.file));
    m_allItems->setChecked(order.allItems);
    const std::set<std::string> ticked(order.items.begin(), order.items.end());
    for (int i = 0; i < m_items->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_items->topLevelItem(i);
        item->setCheckState(0, ticked.count(item->data(0, Qt::UserRole).toString().toStdString()) ? Qt::Checked
                                                                                                   : Qt::Unchecked);
    }
    m_setEntries = order.values;
    m_setValues->setText(Text(kSetValuesLabel) + QStringLiteral(": ") + OutsideText(ValuesText(order.values)));
    m_setValues->setVisible(!order.values.empty());
    const ProvisionSettings& provision = settings.provision;
    m_lease = provision.lease;
    if (!provision.planPath.empty()) {
        m_planFile->setText(QString::fromStdString(provision.planPath));
        m_planFileChoice->setChecked(true);
    } else if (!provision.planName.empty()) {
        m_pendingPlanName = provision.planName;
        m_storedPlan->addItem(Utf8(provision.planName), Utf8(provision.planName));
        m_storedPlanChoice->setChecked(true);
    }
    m_recordUri = provision.dbPath;
    m_record->setText(provision.dbPath.empty() ? QString() : Utf8(RedactedDbName(provision.dbPath)));
    if (!provision.operatorName.empty()) m_operator->setText(Utf8(provision.operatorName));
    if (!provision.stationName.empty()) m_station->setText(Utf8(provision.stationName));
    m_parallel->setValue(settings.maxAtOnce);
    const LabelOutput& labels = settings.labels;
    m_labelWidth->setValue(labels.sizeMm.width());
    m_labelHeight->setValue(labels.sizeMm.height());
    if (labels.kind == LabelOutput::Kind::Printer) {
        m_printerChoice->setChecked(true);
        if (m_printer->findText(Utf8(labels.printer)) < 0) m_printer->addItem(Utf8(labels.printer));
        m_printer->setCurrentText(Utf8(labels.printer));
    } else if (labels.kind == LabelOutput::Kind::PdfFolder) {
        m_pdfChoice->setChecked(true);
        m_pdfFolder->setText(QString::fromStdString(labels.folder));
    }
    OrderFileChanged();
    RefreshPlans();
    UpdateEnabling();
}

std::string SetupPage::RecordDb() const
{
    const std::string shown = m_record->text().trimmed().toStdString();
    // The field shows a URI without its password; the one given is kept.
    if (!m_recordUri.empty() && shown == RedactedDbName(m_recordUri)) return m_recordUri;
    return shown;
}

void SetupPage::RecordEdited()
{
    const std::string given = m_record->text().trimmed().toStdString();
    if (!UriSecrets(given).empty()) {
        m_recordUri = given;
        m_record->setText(Utf8(RedactedDbName(given)));
    }
    RefreshPlans();
}

std::optional<StationSettings> SetupPage::Settings(QString& missing) const
{
    StationSettings settings;
    WriteOrder& order = settings.order;
    order.file = m_orderFile->text().trimmed().toStdString();
    order.allItems = m_allItems->isChecked();
    if (!order.allItems) {
        for (int i = 0; i < m_items->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = m_items->topLevelItem(i);
            if (item->checkState(0) == Qt::Checked && !item->isHidden())
                order.items.push_back(item->data(0, Qt::UserRole).toString().toStdString());
        }
    }
    order.values = m_setEntries;
    ProvisionSettings& provision = settings.provision;
    if (m_planFileChoice->isChecked()) provision.planPath = m_planFile->text().trimmed().toStdString();
    if (m_storedPlanChoice->isChecked()) provision.planName = m_storedPlan->currentData().toString().toStdString();
    provision.dbPath = RecordDb();
    provision.lease = m_lease;
    provision.operatorName = m_operator->text().trimmed().toStdString();
    provision.stationName = m_station->text().trimmed().toStdString();
    settings.maxAtOnce = m_parallel->value();
    LabelOutput& labels = settings.labels;
    labels.sizeMm = QSizeF(m_labelWidth->value(), m_labelHeight->value());
    if (m_printerChoice->isChecked()) {
        labels.kind = LabelOutput::Kind::Printer;
        labels.printer = m_printer->currentText().toStdString();
    } else if (m_pdfChoice->isChecked()) {
        labels.kind = LabelOutput::Kind::PdfFolder;
        labels.folder = m_pdfFolder->text().trimmed().toStdString();
    }

    if (order.file.empty()) missing = Text(kNoOrderFileText);
    else if (!order.allItems && order.items.empty() && order.values.empty()) missing = Text(kNoItemsText);
    else if (m_planFileChoice->isChecked() && provision.planPath.empty()) missing = Text(kNoPlanFileText);
    else if (m_storedPlanChoice->isChecked() && provision.planName.empty()) missing = Text(kNoStoredPlanText);
    else if (std::string why; !CheckRecordName(provision.dbPath, why)) missing = OutsideText(why);
    else if (labels.kind == LabelOutput::Kind::Printer && labels.printer.empty()) missing = Text(kNoPrinterText);
    else if (labels.kind == LabelOutput::Kind::PdfFolder && labels.folder.empty()) missing = Text(kNoPdfFolderText);
    if (!missing.isEmpty()) return std::nullopt;
    return settings;
}

void SetupPage::ShowResult(const QString& text)
{
    m_result->setText(text);
    m_result->setAccessibleName(text.isEmpty() ? Text(kCheckResultLabel) : text);
}

void SetupPage::Check()
{
    QString missing;
    const std::optional<StationSettings> settings = Settings(missing);
    if (!settings) {
        ShowResult(missing);
        Q_EMIT Checked(false);
        return;
    }
    ShowResult(Text(kCheckingText));
    m_check->setEnabled(false);
    m_tasks->Post([this, settings = *settings, &stop = m_tasks->Stopping()] {
        std::ostringstream err;
        ProvisionCheck check;
        const bool passed =
            CheckProvisioning(settings.order, settings.provision, StationRecordOpener(settings.provision.dbPath, err, stop),
                              check, err);
        QString text = !passed   ? Text(kCheckFailedText) + QStringLiteral("\n") + OutsideText(err.str())
                       : check.plan ? Text(kCheckPassedRowsText).arg(check.plan->rows.size())
                                    : Text(kCheckPassedText);
        Deliver(m_windowThread, [this, passed, text] {
            m_check->setEnabled(true);
            ShowResult(text);
            Q_EMIT Checked(passed);
        });
    });
}

void SetupPage::Start()
{
    QString missing;
    const std::optional<StationSettings> settings = Settings(missing);
    if (!settings) {
        ShowResult(missing);
        return;
    }
    if (m_onStart) m_onStart(*settings);
}

void SetupPage::OrderFileChanged()
{
    const std::string file = m_orderFile->text().trimmed().toStdString();
    const unsigned asked = ++m_asked;
    m_tasks->Post([this, file, asked] {
        PropertyBlock block = UnreadPropertyBlock();
        std::string failure;
        // An unreadable file shows every item; the check says why.
        const bool read = !file.empty() && ReadPropertyBlockFile(file, block, failure);
        std::vector<std::string> shown = read ? ItemsShownFor(block) : std::vector<std::string>{};
        Deliver(m_windowThread, [this, asked, read, shown = std::move(shown)] {
            if (asked != m_asked) return;
            const std::set<std::string> keys(shown.begin(), shown.end());
            for (int i = 0; i < m_items->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = m_items->topLevelItem(i);
                item->setHidden(read && !keys.count(item->data(0, Qt::UserRole).toString().toStdString()));
            }
        });
    });
}

void SetupPage::RefreshPlans()
{
    const std::string db = RecordDb();
    m_tasks->Post([this, db, &stop = m_tasks->Stopping()] {
        RecordReader reader(db, stop);
        std::string error;
        std::vector<PlanStatus> plans;
        // No record yet holds no plan: nothing to say.
        if (RecordStore* store = reader.Store(error)) store->PlanStatuses("", plans, error);
        Deliver(m_windowThread, [this, plans = std::move(plans)] {
            const QString chosen = m_pendingPlanName.empty() ? m_storedPlan->currentData().toString()
                                                             : Utf8(m_pendingPlanName);
            m_storedPlan->clear();
            for (const PlanStatus& plan : plans)
                m_storedPlan->addItem(OutsideText(plan.name) + QStringLiteral(" (%1/%2)").arg(plan.free).arg(plan.rows),
                                      Utf8(plan.name));
            // A plan named on the command line stays chosen, listed or not: the
            // check says whether the record holds it.
            if (m_storedPlan->findData(chosen) < 0 && !chosen.isEmpty()) m_storedPlan->insertItem(0, chosen, chosen);
            if (const int at = m_storedPlan->findData(chosen); at >= 0) m_storedPlan->setCurrentIndex(at);
            m_pendingPlanName.clear();
        });
    });
}

void SetupPage::UpdateEnabling()
{
    m_items->setEnabled(!m_allItems->isChecked());
    m_planFile->parentWidget()->setEnabled(m_planFileChoice->isChecked());
    m_storedPlan->setEnabled(m_storedPlanChoice->isChecked());
    m_printer->setEnabled(m_printerChoice->isChecked());
    m_pdfFolder->parentWidget()->setEnabled(m_pdfChoice->isChecked());
    const bool labels = !m_noLabels->isChecked();
    m_labelWidth->setEnabled(labels);
    m_labelHeight->setEnabled(labels);
}
