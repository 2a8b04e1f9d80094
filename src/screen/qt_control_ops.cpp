/*
 * Reads and changes the dialog's controls by their numeric ids, for callers on any thread. Methods
 * that touch a widget wrap their work in OnDialogThread, which runs it directly on the dialog's
 * thread and otherwise passes it to RunOnDialogThread. Inside, Widget looks the id up and a
 * qobject_cast checks the kind of control, so an unknown id or a control of another kind is
 * ignored or gives a neutral result. Changes to texts, checks, lists and addresses block the
 * widget's signals, so the program's own updates do not look like user input. List entries are
 * read through the list's item model, where OptionEntry and plain items can stand side by side.
 */
#include "screen/qt_control_ops.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <type_traits>
#include <utility>

#include "screen/control_widgets.h"
#include "form/control_template.h"
#include "form/option_lists.h"
#include "screen/prompter.h"

namespace {

// Limits the text to kMaxTextChars UTF-16 units, not bytes or whole characters; shorter text comes
// back unchanged.
QString TruncatedText(const QString& text)
{
    QString cut = text.left(QtControlOps::kMaxTextChars);
    // Never end on half a surrogate pair.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut;
}

// An entry of an option list as the dialog fills it: its text and data kept
// in two members. A plain item keeps each in a list of role values, set one
// at a time, and with some 900 entries that was the dearest part of filling.
class OptionEntry : public QStandardItem {
public:
    // Marks these entries so that EntryData can recognise them by type() before it casts. No other
    // item class put into these models may use the same value.
    static constexpr int kType = QStandardItem::UserType + 1;

    OptionEntry(QString text, qint32 data) : m_text(std::move(text)), m_data(data) {}

    int type() const override { return kType; }
    qint32 Data() const { return m_data; }

    // Answers the text and data roles from the members and leaves all other roles to the base
    // class, which keeps them in its own list.
    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole) return m_text;
        if (role == Qt::UserRole) return QVariant::fromValue<qint32>(m_data);
        return QStandardItem::data(role);
    }

    // Must cover the same roles as data(): a text handed to the base class would be stored where
    // data() never looks for it.
    void setData(const QVariant& value, int role) override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            m_text = value.toString();
        } else if (role == Qt::UserRole) {
            m_data = value.value<qint32>();
        } else {
            // The base class announces its own changes, so this branch returns before the
            // notification below.
            QStandardItem::setData(value, role);
            return;
        }
        // Without this, the model and its views would not learn that a member changed.
        emitDataChanged();
    }

private:
    QString m_text;
    qint32 m_data;
};

// The model a list keeps its entries in, as every list here has.
QStandardItemModel* EntriesOf(const DropDownList* list)
{
    return list ? qobject_cast<QStandardItemModel*>(list->model()) : nullptr;
}

// An entry's data; 0 when it was given none.
qint32 EntryData(const QStandardItem& entry)
{
    // The type check is what makes the static_cast valid. Entries added one by one through
    // ComboAdd are plain items and take the slower way below.
    if (entry.type() == OptionEntry::kType) return static_cast<const OptionEntry&>(entry).Data();
    const QVariant data = entry.data(Qt::UserRole);
    return data.isValid() ? data.value<qint32>() : 0;
}

QString IpText(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

}  // namespace

QtControlOps::QtControlOps(QWidget& dialog, DialogControls controls)
    : m_dialog(&dialog), m_controls(std::move(controls))
{
}

// Runs step on the dialog's thread and returns its result. The hand-off captures step and result
// by reference, so RunOnDialogThread must not return while the step can still run. A result type
// must be default-constructible and assignable.
template <typename F>
auto QtControlOps::OnDialogThread(F&& step) const
{
    using Result = std::invoke_result_t<F&>;
    // The dialog's own calls, by far the most, need no hand-off.
    if (QThread::currentThread() == m_dialog->thread()) return step();
    // A void result cannot be stored in a variable, so it needs a branch of its own, chosen at
    // compile time.
    if constexpr (std::is_void_v<Result>) {
        RunOnDialogThread([&step] { step(); });
    } else {
        // Value-initialized, so it holds false, 0 or an empty string until the step assigns it.
        Result result{};
        RunOnDialogThread([&step, &result] { result = step(); });
        return result;
    }
}

QWidget* QtControlOps::Widget(int id) const
{
    const auto found = m_controls.byId.find(id);
    return found == m_controls.byId.end() ? nullptr : found->second;
}

// Needs no hand-off because it reads only the map and never touches the widget. This relies on the
// map staying unchanged while other threads may ask.
bool QtControlOps::HasControl(int id) const { return Widget(id) != nullptr; }

void QtControlOps::ShowControl(int id, bool show)
{
    OnDialogThread([&] {
        if (QWidget* w = Widget(id)) w->setVisible(show);
    });
}

void QtControlOps::EnableControl(int id, bool enable)
{
    OnDialogThread([&] {
        if (QWidget* w = Widget(id)) w->setEnabled(enable);
    });
}

bool QtControlOps::IsControlVisible(int id) const
{
    return OnDialogThread([&] {
        const QWidget* w = Widget(id);
        // Asks relative to the parent, so a control counts as visible even before the dialog
        // itself is shown; isVisible() would be false until then.
        return w != nullptr && w->isVisibleTo(w->parentWidget());
    });
}

bool QtControlOps::IsControlDisabled(int id) const
{
    return OnDialogThread([&] {
        const QWidget* w = Widget(id);
        // Only the control's own state counts here, not that of a disabled parent. An unknown id
        // is reported as not disabled.
        return w != nullptr && !w->isEnabledTo(w->parentWidget());
    });
}

bool QtControlOps::IsEdit(int id) const
{
    return OnDialogThread([&] { return qobject_cast<QLineEdit*>(Widget(id)) != nullptr; });
}

bool QtControlOps::IsChecked(int id) const
{
    return OnDialogThread([&] {
        const auto* box = qobject_cast<QCheckBox*>(Widget(id));
        return box != nullptr && box->isChecked();
    });
}

void QtControlOps::SetCheck(int id, bool checked)
{
    OnDialogThread([&] {
        if (auto* box = qobject_cast<QCheckBox*>(Widget(id))) {
            // Keeps toggled() from reaching its listeners, so setting the box does not run the
            // code meant for a user's click.
            const QSignalBlocker blocker(box);
            box->setChecked(checked);
        }
    });
}

std::string QtControlOps::GetText(int id) const
{
    return OnDialogThread([&]() -> std::string {
        QWidget* w = Widget(id);
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text();
        } else if (auto* list = qobject_cast<DropDownList*>(w)) {
            // With nothing selected the result is empty, whatever the list may display.
            text = list->currentIndex() >= 0 ? list->currentText() : QString();
        } else if (auto* ip = qobject_cast<IpAddressControl*>(w)) {
            text = IpText(ip->Address());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Captions are converted back from their displayed form, so text set through SetText
            // is not returned with the widget's line breaks. Edit and list texts are taken as they
            // are.
            text = CaptionFromDisplay(button->text());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            text = CaptionFromDisplay(label->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = CaptionFromDisplay(group->title());
        }
        return TruncatedText(text).toStdString();
    });
}

void QtControlOps::SetText(int id, const std::string& text)
{
    OnDialogThread([&] {
        QWidget* w = Widget(id);
        if (!w) return;
        // Stays in force until the step ends, so none of the branches below lets the widget signal
        // a change.
        const QSignalBlocker blocker(w);
        const QString value = QString::fromUtf8(text);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(value);
        } else if (auto* ip = qobject_cast<IpAddressControl*>(w)) {
            // Exactly four fields are required. An empty text splits into one empty field and so
            // clears the control.
            const QStringList fields = value.split(u'.');
            bool valid = fields.size() == 4;
            std::uint32_t address = 0;
            for (const QString& field : fields) {
                bool ok = false;
                const int part = field.toInt(&ok);
                valid = valid && ok && part >= 0 && part <= 255;
                // Each field pushes the earlier ones up by a byte: 192, 168, 0, 1 builds 0xC0,
                // 0xC0A8, 0xC0A800, 0xC0A80001.
                address = (address << 8) | static_cast<std::uint32_t>(part & 0xFF);
            }
            if (valid) ip->SetAddress(address);
            else ip->Clear();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(CaptionForDisplay(text));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(CaptionForDisplay(text));
            // A named line (connection, status) is spoken as its label, then its text.
            SpeakLineText(*label);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(CaptionForDisplay(text));
        }
        // The status line shows its text before the caller goes on.
        if (id == kStatusLineId) w->repaint();
    });
}

void QtControlOps::SetFocus(int id)
{
    OnDialogThread([&] {
        if (QWidget* w = Widget(id)) w->setFocus(Qt::OtherFocusReason);
    });
}

void QtControlOps::SelectAllText(int id)
{
    OnDialogThread([&] {
        if (auto* edit = qobject_cast<QLineEdit*>(Widget(id))) edit->selectAll();
    });
}

void QtControlOps::FocusPreviousControl()
{
    OnDialogThread([&] {
        const std::vector<QWidget*>& order = m_controls.inOrder;
        if (order.empty()) return;
        // The control that holds the focus (an address field's control, say).
        QWidget* focused = m_dialog->focusWidget();
        // The focus may sit on an inner part of a control that is not in the list itself, so the
        // search climbs through the parents until it meets a listed one.
        auto current = order.end();
        for (QWidget* w = focused; w && w != m_dialog; w = w->parentWidget()) {
            current = std::find(order.begin(), order.end(), w);
            if (current != order.end()) break;
        }
        const std::size_t count = order.size();
        // Without a listed control in focus the search starts from index 0, so the last control in
        // tab order is tried first.
        std::size_t start = current == order.end() ? 0 : static_cast<std::size_t>(current - order.begin());
        for (std::size_t step = 1; step <= count; ++step) {
            // Steps backwards and wraps at the front; count is added first so that the unsigned
            // value cannot drop below zero. With 5 controls and start 1 the order is 0, 4, 3, 2,
            // 1, the starting control itself being the last resort.
            QWidget* candidate = order[(start + count - step) % count];
            // Visibility and enabling are judged up to the dialog, so a control inside a hidden or
            // disabled group is skipped as well.
            if (candidate->focusPolicy() & Qt::TabFocus && candidate->isVisibleTo(m_dialog) &&
                candidate->isEnabledTo(m_dialog)) {
                // The reason matters: a line edit reached this way selects its text, as it does
                // after Shift+Tab.
                candidate->setFocus(Qt::BacktabFocusReason);
                return;
            }
        }
    });
}

void QtControlOps::ComboReset(int id)
{
    OnDialogThread([&] {
        if (auto* list = qobject_cast<DropDownList*>(Widget(id))) {
            const QSignalBlocker blocker(list);
            list->clear();
        }
    });
}

int QtControlOps::ComboAdd(int id, const std::string& text)
{
    return OnDialogThread([&] {
        auto* list = qobject_cast<DropDownList*>(Widget(id));
        if (!list) return -1;
        const QSignalBlocker blocker(list);
        // The count before adding is the row the new entry gets, which callers can pass on to
        // ComboSetItemData.
        const int index = list->count();
        list->addItem(QString::fromUtf8(text));
        // Adding to an empty list must not select the new item.
        if (index == 0) list->setCurrentIndex(-1);
        return index;
    });
}

void QtControlOps::ComboSetItemData(int id, int index, std::int32_t data)
{
    OnDialogThread([&] {
        auto* list = qobject_cast<DropDownList*>(Widget(id));
        if (!list || index < 0 || index >= list->count()) return;
        const QSignalBlocker blocker(list);
        // Stored as qint32, the type EntryData reads back.
        list->setItemData(index, QVariant::fromValue<qint32>(data));
    });
}

std::int32_t QtControlOps::ComboGetItemData(int id, int index) const
{
    return OnDialogThread([&]() -> std::int32_t {
        const QStandardItemModel* entries = EntriesOf(qobject_cast<DropDownList*>(Widget(id)));
        // A missing list or a row out of range gives -1, while an existing entry without data
        // gives 0. As -1 can also be stored data, it does not prove that the row is missing.
        if (!entries || index < 0 || index >= entries->rowCount()) return -1;
        const QStandardItem* entry = entries->item(index);
        return entry ? EntryData(*entry) : 0;
    });
}

// Setting a list from the block looks up some 1 200 entries at each start:
// read straight from the entries, not one query of the list at a time.
int QtControlOps::ComboFind(int id, std::int32_t data) const
{
    return OnDialogThread([&] {
        const QStandardItemModel* entries = EntriesOf(qobject_cast<DropDownList*>(Widget(id)));
        const int count = entries ? entries->rowCount() : 0;
        // The first match wins when entries share the same data, and an entry without data matches
        // a search for 0.
        for (int row = 0; row < count; ++row) {
            const QStandardItem* entry = entries->item(row);
            if (entry && EntryData(*entry) == data) return row;
        }
        return -1;
    });
}

int QtControlOps::ComboCount(int id) const
{
    return OnDialogThread([&] {
        auto* list = qobject_cast<DropDownList*>(Widget(id));
        return list ? list->count() : 0;
    });
}

void QtControlOps::ComboSelect(int id, int index)
{
    OnDialogThread([&] {
        auto* list = qobject_cast<DropDownList*>(Widget(id));
        if (!list) return;
        const QSignalBlocker blocker(list);
        // An index out of range clears the selection instead of leaving the old one.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    });
}

int QtControlOps::ComboCurrent(int id) const
{
    return OnDialogThread([&] {
        auto* list = qobject_cast<DropDownList*>(Widget(id));
        // Gives -1 both for a list with no selection and for an id that is not a list.
        return list ? list->currentIndex() : -1;
    });
}

void QtControlOps::FillOptionListsAtOnce()
{
    OnDialogThread([&] {
        for (const OptionListSpec& spec : kOptionLists) {
            auto* list = qobject_cast<DropDownList*>(Widget(spec.id));
            QStandardItemModel* model = EntriesOf(list);
            // Covers both a dialog without this list and a list with another kind of model, as
            // EntriesOf gives null for either.
            if (!model) continue;
            // Silences only the list's own signals; the model still reports the new rows, so the
            // list stays in step with it.
            const QSignalBlocker blocker(list);
            // The row remains right afterwards because the new entries go in behind the existing
            // ones; an empty list gives -1.
            const int current = list->currentIndex();
            QList<QStandardItem*> items;
            ForEachOption(spec, [&](std::string_view text, qint32 data) {
                // The view need not end in a null character, so its length is passed along. The
                // model owns the entry once it is inserted.
                items.append(new OptionEntry(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), data));
            });
            // Inserts all rows in one go, so the model announces them once and not once per entry.
            // Existing entries stay, so filling a list twice would double them.
            model->invisibleRootItem()->insertRows(model->rowCount(), items);
            // Filling an empty list must not select an entry.
            list->setCurrentIndex(current);
        }
    });
}

std::uint32_t QtControlOps::GetIpAddress(int id) const
{
    return OnDialogThread([&]() -> std::uint32_t {
        auto* ip = qobject_cast<IpAddressControl*>(Widget(id));
        // A control that is missing or of another kind gives 0, the same value as the address
        // 0.0.0.0.
        return ip ? ip->Address() : 0;
    });
}

void QtControlOps::SetIpAddress(int id, std::uint32_t address)
{
    OnDialogThread([&] {
        if (auto* ip = qobject_cast<IpAddressControl*>(Widget(id))) {
            const QSignalBlocker blocker(ip);
            ip->SetAddress(address);
        }
    });
}

void QtControlOps::ShowMessage(const std::string& text, MessageIcon icon)
{
    OnDialogThread([&] {
        // The flag is read inside the step, so on the dialog's thread, like the widgets. When
        // messages are off the text is dropped and the call returns without a box.
        if (m_messagesShown) CurrentPrompter().ShowMessage(text, icon);
    });
}
