#include "station/scan_input.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// Where an operator types: a scan there is the field's text, as typed.
bool TakesText(const QWidget* widget)
{
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

}  // namespace

ScanInput::ScanInput(QWidget& window, std::function<void(const QString&)> onScan)
    : m_window(window), m_onScan(std::move(onScan))
{
    qApp->installEventFilter(this);
}

ScanInput::~ScanInput() { qApp->removeEventFilter(this); }

void ScanInput::SetActive(bool active)
{
    m_active = active;
    m_typed.clear();
}

bool ScanInput::Watching(QObject* watched) const
{
    if (!m_active) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == &m_window && m_window.isActiveWindow() &&
           !TakesText(QApplication::focusWidget());
}

bool ScanInput::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !Watching(watched)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const unsigned long at = key->timestamp();
    if (!m_typed.isEmpty() && at - m_lastKeyAt > kMaxGapMs) m_typed.clear();
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && !m_typed.isEmpty()) {
        const QString scanned = m_typed;
        m_typed.clear();
        m_onScan(scanned);
        return true;
    }
    const QString text = key->text();
    const bool printable = text.size() == 1 && text[0].isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A space or Enter alone is a person's, for the focused control.
    if (!printable || (m_typed.isEmpty() && text[0].isSpace())) return false;
    m_typed += text;
    m_lastKeyAt = at;
    return true;
}
