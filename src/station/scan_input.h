#pragma once
// A barcode scanner that types like a keyboard: what it types into the
// window, quickly and ended by Enter, while no text field has the focus,
// is taken as one scan instead of keys for the focused control. A person's
// Tab, Space and Enter on a button still act as they do.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class ScanInput : public QObject {
public:
    // A scanner types its characters closer together than this (by the
    // events' own times, so a busy window does not split a scan).
    static constexpr unsigned long kMaxGapMs = 200;

    // Watches the keys typed into window; onScan gets each scan's text.
    ScanInput(QWidget& window, std::function<void(const QString&)> onScan);
    ~ScanInput() override;

    // Off, keys go where they are typed (the first page's lists search as
    // letters are typed).
    void SetActive(bool active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Watching(QObject* watched) const;

    QWidget& m_window;
    std::function<void(const QString&)> m_onScan;
    QString m_typed;
    unsigned long m_lastKeyAt = 0;
    bool m_active = false;
};
