#include "screen/control_widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QStyleFactory>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QValidator>
#include <utility>

namespace {

// Frame and arrow of a compact list at 96 DPI, about what the system draws.
constexpr int kCompactListFrame = 1;
constexpr int kCompactListArrow = 12;

// Up to three digits in an address field. A regular expression would do the
// same, but each validator compiles its own on first use, which made
// filling the address fields the dearest step of opening the dialog.
class AddressFieldValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (input.size() > 3) return Invalid;
        for (QChar c : input)
            if (c < u'0' || c > u'9') return Invalid;
        return Acceptable;
    }
};

}  // namespace

CompactListStyle* CompactListStyle::Instance()
{
    static QPointer<CompactListStyle> style;
    if (!style) {
        // A base of the application's own style, owned by the proxy.
        style = new CompactListStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

QRect CompactListStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                       const QWidget* widget) const
{
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_ComboBox || !option) return rect;
    const QRect whole = option->rect;
    const int arrow = widget ? (kCompactListArrow * widget->logicalDpiX() + 48) / 96 : kCompactListArrow;
    QRect compact;
    if (sub == SC_ComboBoxArrow) {
        compact = QRect(whole.right() - arrow + 1, rect.top(), arrow, rect.height());
    } else if (sub == SC_ComboBoxEditField) {
        compact = QRect(whole.left() + kCompactListFrame, rect.top(), whole.width() - arrow - kCompactListFrame,
                        rect.height());
    } else {
        return rect;
    }
    return visualRect(option->direction, whole, compact);
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // The size adjust policy is left alone: the list is placed absolutely, so
    // its size hint never counts, and setting the policy builds the popup of
    // every list at once (about a tenth of a millisecond each).
}

void DropDownList::UseCompactStyle()
{
    if (style() != CompactListStyle::Instance()) setStyle(CompactListStyle::Instance());
}

void DropDownList::showPopup()
{
    QComboBox::showPopup();
    // An empty list shows nothing.
    m_bDroppedDown = view()->window()->isVisible();
}

void DropDownList::hidePopup()
{
    // The popup may also have been closed behind our back (the window lost
    // the focus), so the flag alone could be stale.
    const bool closing = std::exchange(m_bDroppedDown, false) && view()->window()->isVisible();
    QComboBox::hidePopup();
    if (closing)
        Q_EMIT closedUp();
}

DigitsEdit::DigitsEdit(QWidget* parent) : QLineEdit(parent) {}

void DigitsEdit::keyPressEvent(QKeyEvent* event)
{
    // Keys that carry printable text must be digits; editing and navigation
    // keys, and shortcuts such as paste, pass through.
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
        for (QChar c : text) {
            if (c < u'0' || c > u'9') {
                event->ignore();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

IpAddressControl::IpAddressControl(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
}

void IpAddressControl::BuildFields()
{
    if (m_fields[0]) return;
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(std::exchange(m_unbuiltTexts[i], QString()), this);
        field->setFrame(false);
        // Tab moves past the whole address, not from field to field.
        field->setFocusPolicy(Qt::ClickFocus);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new AddressFieldValidator(field));
        field->installEventFilter(this);
        m_fields[i] = field;
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // A full field moves on to the next one, as the system control does.
            if (text.size() == 3 && i < 3) {
                if (text.toInt() > 255) m_fields[i]->setText(QStringLiteral("255"));
                m_fields[i + 1]->setFocus();
                m_fields[i + 1]->selectAll();
            }
        });
        connect(field, &QLineEdit::editingFinished, this, [field] {
            if (!field->text().isEmpty() && field->text().toInt() > 255) field->setText(QStringLiteral("255"));
        });
        // Built after the control was placed in the tab order: kept right
        // behind it, as fields built with it are.
        QWidget::setTabOrder(i == 0 ? static_cast<QWidget*>(this) : m_fields[i - 1], field);
        // Built into a control already shown, a field shows only when told.
        field->show();
    }
    setFocusProxy(m_fields[0]);
    // The first field stands in for the control in the tab order, as a proxy
    // set before the control was given its policy would have.
    m_fields[0]->setFocusPolicy(focusPolicy());
    LayOutFields();
}

QLineEdit* IpAddressControl::Field(int index)
{
    BuildFields();
    return m_fields[index];
}

bool IpAddressControl::event(QEvent* event)
{
    if (event->type() == QEvent::ShowToParent) BuildFields();
    return QFrame::event(event);
}

std::uint32_t IpAddressControl::Address() const
{
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        const QString& text = m_fields[i] ? m_fields[i]->text() : m_unbuiltTexts[i];
        const int value = text.isEmpty() ? 0 : std::min(text.toInt(), 255);
        address = (address << 8) | static_cast<std::uint32_t>(value);
    }
    return address;
}

void IpAddressControl::SetAddress(std::uint32_t address)
{
    for (int i = 0; i < 4; ++i) {
        const QString text = QString::number((address >> (24 - 8 * i)) & 0xFFu);
        if (m_fields[i]) m_fields[i]->setText(text);
        else m_unbuiltTexts[i] = text;
    }
}

void IpAddressControl::Clear()
{
    for (int i = 0; i < 4; ++i) {
        if (m_fields[i]) m_fields[i]->clear();
        else m_unbuiltTexts[i].clear();
    }
}

void IpAddressControl::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    LayOutFields();
}

bool IpAddressControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        for (int i = 0; i < 3; ++i) {
            if (watched == m_fields[i] && key->text() == QStringLiteral(".")) {
                m_fields[i + 1]->setFocus();
                m_fields[i + 1]->selectAll();
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void IpAddressControl::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) LayOutFields();
}

int IpAddressControl::DotWidth() const
{
    // The dot and a pixel either side.
    return fontMetrics().horizontalAdvance(u'.') + 2;
}

int IpAddressControl::FieldWidthAt(int width) const
{
    const int frame = frameWidth();
    return (width - 2 * frame - 3 * DotWidth()) / 4;
}

QRect IpAddressControl::DotRect(int index) const
{
    const QRect inner = contentsRect();
    const int fieldWidth = FieldWidthAt(width());
    const int dotWidth = DotWidth();
    return QRect(inner.x() + (index + 1) * fieldWidth + index * dotWidth, inner.y(), dotWidth, inner.height());
}

void IpAddressControl::LayOutFields()
{
    if (!m_fields[0]) return;
    const QRect inner = contentsRect();
    const int fieldWidth = FieldWidthAt(width());
    for (int i = 0; i < 4; ++i) {
        const int x = i == 0 ? inner.x() : DotRect(i - 1).right() + 1;
        m_fields[i]->setGeometry(x, inner.y(), fieldWidth, inner.height());
    }
}

void IpAddressControl::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // The dots are drawn, not labels: three widgets fewer to build per address.
    QPainter painter(this);
    for (int i = 0; i < 3; ++i)
        style()->drawItemText(&painter, DotRect(i), Qt::AlignCenter, palette(), isEnabled(), QStringLiteral("."),
                              QPalette::WindowText);
}
