#pragma once
// The station's first page, when it is started without an order: the order
// file, the items to write (captions as the dialog shows them, keys
// beside), a plan file or a plan held in the record, the record, where the
// labels go, and who runs the station. It checks the order and the plan as
// provision does at its start before any unit is touched.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "station/station_settings.h"
#include "station/task_thread.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

class SetupPage : public QWidget {
    Q_OBJECT
public:
    explicit SetupPage(QWidget* parent = nullptr);
    ~SetupPage() override;

    // What the command line gave, shown for the operator to go on from.
    void Fill(const StationSettings& settings);
    // The page's settings; none, with what is missing in missing.
    std::optional<StationSettings> Settings(QString& missing) const;
    // A start that failed, or any other word for the operator.
    void ShowResult(const QString& text);

    void SetOnStart(std::function<void(const StationSettings&)> onStart) { m_onStart = std::move(onStart); }
    // Runs the check; the result shows on the page.
    void Check();

Q_SIGNALS:
    // A check's result has been shown.
    void Checked(bool passed);

private:
    QWidget* OrderBox();
    QWidget* PlanBox();
    QWidget* OutputBox();
    void FillItems();
    void OrderFileChanged();
    void RecordEdited();
    void RefreshPlans();
    void UpdateEnabling();
    void Start();
    std::string RecordDb() const;

    QLineEdit* m_orderFile = nullptr;
    QCheckBox* m_allItems = nullptr;
    QTreeWidget* m_items = nullptr;
    QLabel* m_setValues = nullptr;
    QButtonGroup* m_planChoice = nullptr;
    QRadioButton* m_noPlan = nullptr;
    QRadioButton* m_planFileChoice = nullptr;
    QRadioButton* m_storedPlanChoice = nullptr;
    QLineEdit* m_planFile = nullptr;
    QComboBox* m_storedPlan = nullptr;
    QLineEdit* m_record = nullptr;
    QButtonGroup* m_labelChoice = nullptr;
    QRadioButton* m_noLabels = nullptr;
    QRadioButton* m_printerChoice = nullptr;
    QRadioButton* m_pdfChoice = nullptr;
    QComboBox* m_printer = nullptr;
    QLineEdit* m_pdfFolder = nullptr;
    QDoubleSpinBox* m_labelWidth = nullptr;
    QDoubleSpinBox* m_labelHeight = nullptr;
    QLineEdit* m_operator = nullptr;
    QLineEdit* m_station = nullptr;
    QSpinBox* m_parallel = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_result = nullptr;

    // What the page keeps that it does not show.
    ItemValues m_setEntries;  // --set, typed as given
    std::chrono::milliseconds m_lease{kDefaultLease};
    std::string m_recordUri;  // the URI as given, its password kept out of the field
    std::string m_pendingPlanName;  // chosen once the record's plans are listed
    unsigned m_asked = 0;
    std::function<void(const StationSettings&)> m_onStart;
    // Last: its jobs end before what they answer to goes.
    DialogThreadRunner m_windowThread;
    std::unique_ptr<TaskThread> m_tasks;
};
