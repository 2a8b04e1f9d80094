#pragma once
// One attempt of the record opened: who wrote which unit when, the values
// written, and the unit's block before the write and as read back, the
// bytes that changed marked.

#include <QDialog>

#include "record/record_store.h"

// The two blocks as text for a fixed-width face: 16 rows of 16 bytes each,
// "before | read back", bytes that differ in <b>; HTML.
QString BlocksHtml(const ProvisionAttempt& attempt);

class AttemptDialog : public QDialog {
public:
    AttemptDialog(const ProvisionAttempt& attempt, QWidget* parent = nullptr);
};
