// SPDX-License-Identifier: MIT
#include "main_window/form1_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace {

const char kFormClass[] = "Form1";
const char kReportName[] = "Label1";

// Form1's accessible children, in reading order rather than creation order.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(ControlsInReadingOrder().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> controls = ControlsInReadingOrder();
        if (index < 0 || index >= controls.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(controls.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        const QList<QWidget*> controls = ControlsInReadingOrder();
        return static_cast<int>(controls.indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // Computed on every call, from the geometry the controls have then, so
    // the order can never go stale. A stable sort keeps creation order for
    // controls that start at the same place.
    QList<QWidget*> ControlsInReadingOrder() const {
        QList<QWidget*> controls;
        for (QObject* child : widget()->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control != nullptr && !control->isWindow()) controls.append(control);
        }
        std::stable_sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) {
            const QRect first = a->geometry();
            const QRect second = b->geometry();
            if (first.top() != second.top()) return first.top() < second.top();
            return first.left() < second.left();
        });
        return controls;
    }
};

// The report label as a notification. Its name is its text, as Qt gives a
// plain-text label's (form1.ui fixes the label to plain text), so a tool
// reads the report itself; a fixed accessible name would hide it.
class ReportAccessible : public QAccessibleWidget {
public:
    explicit ReportAccessible(QLabel* report) : QAccessibleWidget(report, QAccessible::Notification) {}

    // Read-only, as Qt marks a label's text.
    QAccessible::State state() const override {
        QAccessible::State current = QAccessibleWidget::state();
        current.readOnly = true;
        return current;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const QString fixedName = widget()->accessibleName();
        return fixedName.isEmpty() ? static_cast<const QLabel*>(widget())->text() : fixedName;
    }
};

bool IsFormReport(const QObject* object) {
    return object->objectName() == QLatin1String(kReportName) && object->parent() != nullptr &&
           object->parent()->inherits(kFormClass);
}

}  // namespace

QAccessibleInterface* InterfaceForForm1(const QString& className, QObject* object) {
    // Qt asks once per class up the object's class chain, so the class name
    // picks out Form1 and the label before Qt's own factory is asked.
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String(kFormClass)) return new FormAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("QLabel") && IsFormReport(object)) {
        return new ReportAccessible(static_cast<QLabel*>(object));
    }
    return nullptr;
}

void InstallForm1Accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&InterfaceForForm1);
        return true;
    }();
    static_cast<void>(installed);
}

void AnnounceReport(QLabel* report) {
    // A notification that is shown is presented at once wherever the focus
    // is (Orca speaks it from its showing-state handler, as it does an
    // alert). The label never hides, so the event says only that it shows
    // something new; nothing is drawn differently.
    QAccessibleEvent shown(report, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
