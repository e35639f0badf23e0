// SPDX-License-Identifier: MIT
#include "main_window/form1_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>

// Qt 6.8 brought the announcement event; before it the report is announced
// by showing the notification that holds it.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#define QUORVALE_REPORT_IN_NOTIFICATION 1
#endif

namespace {

const char kFormClass[] = "Form1";
const char kReportName[] = "Label1";

bool IsFormReport(const QObject* object) {
    return object != nullptr && object->isWidgetType() && object->inherits("QLabel") &&
           object->objectName() == QLatin1String(kReportName) && object->parent() != nullptr &&
           object->parent()->inherits(kFormClass);
}

#ifdef QUORVALE_REPORT_IN_NOTIFICATION
const char kNotificationName[] = "Label1Notification";

// The object that stands for the notification around the report: a plain
// QObject owned by the label, so that it has an accessible interface of its
// own and goes when the label goes. Made when first asked for.
QObject* NotificationOf(QLabel* report) {
    QObject* notification = report->findChild<QObject*>(QLatin1String(kNotificationName), Qt::FindDirectChildrenOnly);
    if (notification == nullptr) {
        notification = new QObject(report);
        notification->setObjectName(QLatin1String(kNotificationName));
    }
    return notification;
}

bool IsReportNotification(const QObject* object) {
    return object != nullptr && !object->isWidgetType() && object->objectName() == QLatin1String(kNotificationName) &&
           IsFormReport(object->parent());
}
#endif

// What the form lists in place of `control`: the report's notification
// before Qt 6.8, the control itself otherwise.
QAccessibleInterface* ListedInterface(QWidget* control) {
#ifdef QUORVALE_REPORT_IN_NOTIFICATION
    if (IsFormReport(control)) {
        return QAccessible::queryAccessibleInterface(NotificationOf(static_cast<QLabel*>(control)));
    }
#endif
    return QAccessible::queryAccessibleInterface(control);
}

// The control a listed interface stands for.
QWidget* ListedControl(const QAccessibleInterface* listed) {
    QObject* object = listed->object();
#ifdef QUORVALE_REPORT_IN_NOTIFICATION
    if (IsReportNotification(object)) object = object->parent();
#endif
    return qobject_cast<QWidget*>(object);
}

// Form1 as a frame, with its accessible children in reading order rather
// than creation order. Qt names a window by its title.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(ControlsInReadingOrder().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> controls = ControlsInReadingOrder();
        if (index < 0 || index >= controls.size()) return nullptr;
        return ListedInterface(controls.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        return static_cast<int>(ControlsInReadingOrder().indexOf(ListedControl(child)));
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

// Where the report's characters stand: form1.ui fixes the label to plain
// text drawn from the top left of its contents, one line per "\n" and no
// wrapping, so each line starts at the left edge, one line spacing below
// the one before.
class ReportLayout {
public:
    explicit ReportLayout(const QLabel* label) : label_(label), text_(label->text()), metrics_(label->font()) {}

    // The character at `offset`, in the label's own coordinates; empty when
    // there is no such character.
    QRect CharacterRect(int offset) const {
        if (offset < 0 || offset >= text_.size()) return {};
        const int start = LineStart(offset);
        const int x = metrics_.horizontalAdvance(text_.mid(start, offset - start));
        const int y = static_cast<int>(text_.left(start).count(QLatin1Char('\n'))) * metrics_.lineSpacing();
        const QPoint origin = label_->contentsRect().topLeft();
        return {origin.x() + x, origin.y() + y, metrics_.horizontalAdvance(text_.at(offset)), metrics_.height()};
    }

    // The offset of the character under `point` (label coordinates); -1 off
    // the text.
    int OffsetAt(const QPoint& point) const {
        for (int offset = 0; offset < text_.size(); ++offset) {
            const QRect character = CharacterRect(offset);
            if (character.width() > 0 && character.contains(point)) return offset;
        }
        return -1;
    }

private:
    int LineStart(int offset) const {
        while (offset > 0 && text_.at(offset - 1) != QLatin1Char('\n')) --offset;
        return offset;
    }

    const QLabel* label_;
    const QString text_;
    const QFontMetrics metrics_;
};

// The report: a read-only label whose name is its text, as Qt gives a
// plain-text label's, so a tool reads the report itself (a fixed
// accessible name would hide it); and the same text through the Text
// interface, which Qt 6.4 does not give a label. Nothing can be selected.
class ReportAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReportAccessible(QLabel* report) : QAccessibleWidget(report, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

#ifdef QUORVALE_REPORT_IN_NOTIFICATION
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(NotificationOf(label()));
    }
#endif

    QAccessible::State state() const override {
        QAccessible::State current = QAccessibleWidget::state();
        current.readOnly = true;
        return current;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const QString fixedName = widget()->accessibleName();
        return fixedName.isEmpty() ? label()->text() : fixedName;
    }

    // QAccessibleTextInterface; Qt's own implementations split the text at
    // offsets into characters, words and lines.
    QString text(int startOffset, int endOffset) const override {
        const QString all = label()->text();
        const int start = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        const int end =
            endOffset < 0 ? static_cast<int>(all.size()) : std::clamp(endOffset, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(label()->text().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int offset) const override {
        const QRect local = ReportLayout(label()).CharacterRect(offset);
        return local.isEmpty() ? QRect() : QRect(label()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return ReportLayout(label()).OffsetAt(label()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

#ifdef QUORVALE_REPORT_IN_NOTIFICATION
// The notification around the report: no name or description of its own
// (Orca would speak them with every report), the report as its only child,
// and the report's place on screen.
class NotificationAccessible : public QAccessibleObject {
public:
    explicit NotificationAccessible(QObject* notification) : QAccessibleObject(notification) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(report()->parentWidget());
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(report()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == report() ? 0 : -1;
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QString text(QAccessible::Text) const override { return {}; }
    QRect rect() const override {
        const QLabel* label = report();
        return {label->mapToGlobal(QPoint(0, 0)), label->size()};
    }
    QAccessible::State state() const override {
        QAccessible::State current;
        current.invisible = !report()->isVisible();
        current.readOnly = true;
        return current;
    }

private:
    QLabel* report() const { return static_cast<QLabel*>(object()->parent()); }
};
#endif

}  // namespace

QAccessibleInterface* InterfaceForForm1(const QString& className, QObject* object) {
    // Qt asks once per class up the object's class chain, so the class name
    // picks out Form1 and the label before Qt's own factory is asked.
    if (object == nullptr) return nullptr;
    if (className == QLatin1String(kFormClass) && object->isWidgetType()) {
        return new FormAccessible(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("QLabel") && IsFormReport(object)) {
        return new ReportAccessible(static_cast<QLabel*>(object));
    }
#ifdef QUORVALE_REPORT_IN_NOTIFICATION
    if (className == QLatin1String("QObject") && IsReportNotification(object)) {
        return new NotificationAccessible(object);
    }
#endif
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
#ifdef QUORVALE_REPORT_IN_NOTIFICATION
    // A notification that is shown is presented at once wherever the focus
    // is (Orca speaks it from its showing-state handler, as it does an
    // alert). It never hides, so the event says only that it shows
    // something new; nothing is drawn differently.
    QAccessibleEvent shown(NotificationOf(report), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
#else
    // Polite: the report waits for what the reader is saying, as the answer
    // to the user's own click, not an alarm.
    QAccessibleAnnouncementEvent announcement(report, report->text());
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&announcement);
#endif
}
