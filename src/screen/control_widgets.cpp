#include "screen/control_widgets.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <utility>

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // The size adjust policy is left alone: the list is placed absolutely, so
    // its size hint never counts, and setting the policy builds the popup of
    // every list at once (about a tenth of a millisecond each).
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
    static const QRegularExpression kFieldPattern(QStringLiteral("[0-9]{0,3}"));
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        // Tab moves past the whole address, not from field to field.
        field->setFocusPolicy(Qt::ClickFocus);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new QRegularExpressionValidator(kFieldPattern, field));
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
    }
    for (int i = 0; i < 3; ++i) {
        auto* dot = new QLabel(QStringLiteral("."), this);
        dot->setAlignment(Qt::AlignCenter);
        m_dots[i] = dot;
    }
    setFocusProxy(m_fields[0]);
}

std::uint32_t IpAddressControl::Address() const
{
    std::uint32_t address = 0;
    for (const QLineEdit* field : m_fields) {
        const int value = field->text().isEmpty() ? 0 : std::min(field->text().toInt(), 255);
        address = (address << 8) | static_cast<std::uint32_t>(value);
    }
    return address;
}

void IpAddressControl::SetAddress(std::uint32_t address)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFFu));
}

void IpAddressControl::Clear()
{
    for (QLineEdit* field : m_fields) field->clear();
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

void IpAddressControl::LayOutFields()
{
    const QRect inner = contentsRect();
    const int dotWidth = std::max(3, inner.width() / 16);
    const int fieldWidth = (inner.width() - 3 * dotWidth) / 4;
    int x = inner.x();
    for (int i = 0; i < 4; ++i) {
        m_fields[i]->setGeometry(x, inner.y(), fieldWidth, inner.height());
        x += fieldWidth;
        if (i < 3) {
            m_dots[i]->setGeometry(x, inner.y(), dotWidth, inner.height());
            x += dotWidth;
        }
    }
}
