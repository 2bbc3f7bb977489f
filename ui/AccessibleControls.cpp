// SPDX-License-Identifier: GPL-3.0-or-later

#include "AccessibleControls.h"

#include "ErrorBox.h"
#include "KeyboardControls.h"
#include "ProgressIndicator.h"

#include <QAccessibleWidget>
#include <QTimer>

#include <algorithm>

namespace brelisko {

namespace {

// Gives Qt's accessibility framework an interface object for the program's own buttons, sliders
// and progress indicators. InstallAccessibleControls registers ControlFactory, which looks at the
// type of the object Qt asks about and returns the matching wrapper. The wrappers store nothing of
// their own: each answer is read from the widget when it is asked for. The two with a value share
// AccessibleValueWidget, through which Qt finds their value interface.
class AccessiblePictureButton : public QAccessibleWidget {
public:
    explicit AccessiblePictureButton(PictureButton* button) : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // The cast holds because the constructor accepts nothing but a PictureButton.
        auto* button = static_cast<PictureButton*>(widget());
        // A button without a handler, or an action other than press, is left to the base class.
        if (action != pressAction() || !button->OnPress) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Pressed once the caller has its answer, as Qt's own buttons are:
        // what the press starts may wait on the site.
        QTimer::singleShot(0, button, [button] {
            // Tested again because the handler may have been cleared since the request. With the
            // button as the timer's context, the call is dropped if the button is destroyed first.
            if (button->OnPress)
                Guarded(button->OnPress)();
        });
    }
};

// A widget that has a value: the value interface is its own.
class AccessibleValueWidget : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    AccessibleValueWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the value interface must come before the pointer becomes void*: with two
        // bases, that part of the object lies at a different address from `this`.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
};

class AccessibleSlider : public AccessibleValueWidget {
public:
    explicit AccessibleSlider(SliderFrame* slider) : AccessibleValueWidget(slider, QAccessible::Slider) { }

    QString text(QAccessible::Text t) const override
    {
        // The slider's callbacks may be unset; without Value it reads as 0, as in currentValue.
        if (t == QAccessible::Value)
            return QString::number(Slider().Value ? Slider().Value() : 0);
        if (t == QAccessible::Description && Slider().Description)
            return Slider().Description();
        return AccessibleValueWidget::text(t);
    }

    QVariant currentValue() const override { return Slider().Value ? Slider().Value() : 0; }
    void setCurrentValue(const QVariant& value) override
    {
        // Brings the request into 0 to Maximum: with a maximum of 100, 130 becomes 100 and -5
        // becomes 0. The inner max keeps the upper bound from falling below 0, where std::clamp
        // would be undefined.
        if (Slider().SetValue && Slider().Maximum)
            Slider().SetValue(std::clamp(value.toInt(), 0, std::max(Slider().Maximum(), 0)));
    }
    QVariant maximumValue() const override { return Slider().Maximum ? Slider().Maximum() : 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return Slider().Step; }

private:
    SliderFrame& Slider() const { return *static_cast<SliderFrame*>(widget()); }
};

// The progress indicator: a progress bar whose value is its position.
class AccessibleProgress : public AccessibleValueWidget {
public:
    explicit AccessibleProgress(TProgressIndicator* indicator)
        : AccessibleValueWidget(indicator, QAccessible::ProgressBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Indicator().TextLabel->text(); // the percentage it shows
        return AccessibleValueWidget::text(t);
    }

    QVariant currentValue() const override { return Indicator().Position(); }
    // The interface demands this method, but a progress bar only reports, so a request to set it
    // has no effect.
    void setCurrentValue(const QVariant&) override { }
    QVariant maximumValue() const override { return Indicator().Max(); }
    QVariant minimumValue() const override { return Indicator().Min(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    const TProgressIndicator& Indicator() const { return *static_cast<TProgressIndicator*>(widget()); }
};

QAccessibleInterface* ControlFactory(const QString&, QObject* object)
{
    // The object itself is tested and the class name ignored, so derived classes match too. Qt
    // takes ownership of the interface returned.
    if (auto* indicator = dynamic_cast<TProgressIndicator*>(object))
        return new AccessibleProgress(indicator);
    if (auto* button = dynamic_cast<PictureButton*>(object))
        return new AccessiblePictureButton(button);
    if (auto* slider = dynamic_cast<SliderFrame*>(object))
        return new AccessibleSlider(slider);
    // Null tells Qt that this factory does not know the object, and it looks elsewhere.
    return nullptr;
}

} // namespace

void InstallAccessibleControls()
{
    // A second call returns at once, so the factory is registered only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(ControlFactory);
}

} // namespace brelisko
