#pragma once
// The control kinds that Qt has no widget for.

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QProxyStyle>
#include <array>
#include <cstdint>

// The application's style with a compact frame and arrow for drop-down
// lists, so a narrow list has room for its entries. One for all lists.
class CompactListStyle : public QProxyStyle {
    Q_OBJECT
public:
    static CompactListStyle* Instance();
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;

private:
    using QProxyStyle::QProxyStyle;
};

// A drop-down list: the user picks an item and cannot type a text.
// closedUp() is raised when a dropped-down part closes, and only then: Qt also
// asks a list to close when it is hidden or disabled, with nothing dropped.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);
    // Draws the list with a compact frame and arrow. Set when the list is
    // first shown: setting a style makes Qt build the list's popup at once.
    void UseCompactStyle();
    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void closedUp();

private:
    bool m_bDroppedDown = false;
};

// An edit that takes only digits from the keyboard. Text set by code, and
// text pasted in, is not filtered.
class DigitsEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DigitsEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// An IPv4 address of four number fields (0 to 255); a blank field counts as 0.
class IpAddressControl : public QFrame {
    Q_OBJECT
public:
    explicit IpAddressControl(QWidget* parent = nullptr);

    // First field in bits 24-31.
    std::uint32_t Address() const;
    void SetAddress(std::uint32_t address);
    // Blanks all four fields.
    void Clear();
    // The fields are built when the control is first shown or a field is
    // first asked for: most screens never show an address.
    QLineEdit* Field(int index);
    // How wide each field is when the control is width pixels wide.
    int FieldWidthAt(int width) const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFields();
    void LayOutFields();
    int DotWidth() const;
    // Where the dot after field index is drawn.
    QRect DotRect(int index) const;
    std::array<QLineEdit*, 4> m_fields{};
    std::array<QString, 4> m_unbuiltTexts;  // the fields' texts until they are built
};
