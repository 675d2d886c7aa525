/*
 * Tells assistive tools what a widget is when Qt's own answer would not do: a role and name for a
 * widget that acts as a control, and child elements for areas a view merely paints. setControl and
 * setTapAreas write to one registry keyed by widget address, and the factory given to Qt makes a
 * ControlAccessible only for widgets found there. That object keeps no role, name or area of its
 * own: it reads the registry on each question, and its AreaAccessible children ask it in turn. An
 * entry must therefore be stored before Qt is asked for the interface.
 */
#include "kit/widgets/TapTargets.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kit {

namespace {

// The two public calls fill different parts: without a role the widget keeps Qt's own role and
// name, and without an areas function it has no painted children.
struct Entry {
    std::optional<QAccessible::Role> role;
    QString name;
    std::function<std::vector<TapArea>()> areas;
};

// The widgets told of, by address; an entry goes with its widget.
std::unordered_map<const QObject*, Entry>& registry() {
    // Adding entries to an unordered_map does not move the others, so the references and pointers
    // handed out below last until their own entry is erased.
    static std::unordered_map<const QObject*, Entry> entries;
    return entries;
}

const Entry* entryOf(const QObject* object) {
    const auto& entries = registry();
    const auto it = entries.find(object);
    return it == entries.end() ? nullptr : &it->second;
}

// A row or a tappable label is named after what it shows.
QString shownText(const QWidget& widget) {
    QStringList parts;
    auto shown = widget.findChildren<const QWidget*>();
    shown.prepend(&widget);
    for (const auto* child : shown) {
        // isVisibleTo asks whether the child would show if the widget did, so a row on a page not
        // yet shown still gets its name. Labels "Ann" and " 3 " beside a hidden button give "Ann
        // 3".
        if (child != &widget && !child->isVisibleTo(&widget)) {
            continue;
        }
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            text = label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            text = button->text();
        }
        if (!text.trimmed().isEmpty()) {
            parts << text.trimmed();
        }
    }
    return parts.join(QLatin1Char(' '));
}

class ControlAccessible;

// One painted area of a view; asks its view for the area's present state on every question.
class AreaAccessible final : public QAccessibleInterface {
public:
    // The reference to the owner holds because the owner's destructor deletes the interfaces of
    // its areas.
    AreaAccessible(ControlAccessible& owner, int index) : m_owner(owner), m_index(index) {}

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override {
        const auto shown = area();
        // An area can vanish while a tool still holds its interface; it then answers Button here,
        // while state() reports it invisible and disabled.
        return shown ? shown->role : QAccessible::Button;
    }
    [[nodiscard]] QAccessible::State state() const override;

private:
    [[nodiscard]] std::optional<TapArea> area() const;

    ControlAccessible& m_owner;
    int m_index;
};

class ControlAccessible final : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    ~ControlAccessible() override {
        // Registering the areas gave them to Qt's accessibility cache, so they are deleted through
        // it by id; left there, they would refer to an owner that is gone.
        for (const QAccessible::Id id : m_areaIds) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    [[nodiscard]] QAccessible::Role role() const override {
        const Entry* entry = entryOf(object());
        return entry != nullptr && entry->role ? *entry->role : QAccessibleWidget::role();
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        const Entry* entry = entryOf(object());
        // Only the name is replaced, and only once setControl has given a role; a widget with tap
        // areas alone keeps Qt's text for every kind.
        if (kind != QAccessible::Name || entry == nullptr || !entry->role) {
            return QAccessibleWidget::text(kind);
        }
        return entry->name.isEmpty() ? shownText(*widget()) : entry->name;
    }

    [[nodiscard]] int childCount() const override {
        return QAccessibleWidget::childCount() + static_cast<int>(areas().size());
    }

    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        // Real child widgets come first and painted areas follow. With 2 child widgets and 3 areas
        // childCount is 5, and child(3) is area 1.
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) {
            return QAccessibleWidget::child(index);
        }
        const int area = index - widgets;
        if (area >= static_cast<int>(areas().size())) {
            return nullptr;
        }
        // Interfaces are made in order up to the one asked for, so position in m_areaIds equals
        // area index. They stay when the view reports fewer areas and serve again if the number
        // grows.
        while (static_cast<int>(m_areaIds.size()) <= area) {
            auto* made =
                new AreaAccessible(const_cast<ControlAccessible&>(*this), static_cast<int>(m_areaIds.size()));
            m_areaIds.push_back(QAccessible::registerAccessibleInterface(made));
        }
        return QAccessible::accessibleInterface(m_areaIds[static_cast<std::size_t>(area)]);
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // Reverses child(): with 2 child widgets, the interface of area 1 gives 3. Areas not yet
        // asked for have no interface to match, and anything else goes to Qt's own search.
        for (std::size_t i = 0; i < m_areaIds.size(); ++i) {
            if (QAccessible::accessibleInterface(m_areaIds[i]) == child) {
                return QAccessibleWidget::childCount() + static_cast<int>(i);
            }
        }
        return QAccessibleWidget::indexOfChild(child);
    }

    [[nodiscard]] std::vector<TapArea> areas() const {
        const Entry* entry = entryOf(object());
        // The view's function runs anew on each call, and a single question from a tool may lead
        // here several times, so it should be cheap.
        return entry != nullptr && entry->areas ? entry->areas() : std::vector<TapArea>{};
    }

    [[nodiscard]] QWidget* view() const { return widget(); }

private:
    mutable std::vector<QAccessible::Id> m_areaIds;
};

bool AreaAccessible::isValid() const {
    return m_owner.isValid();
}

QWindow* AreaAccessible::window() const {
    return m_owner.window();
}

QAccessibleInterface* AreaAccessible::parent() const {
    return &m_owner;
}

std::optional<TapArea> AreaAccessible::area() const {
    const auto areas = m_owner.areas();
    if (m_index >= static_cast<int>(areas.size())) {
        return std::nullopt;
    }
    return areas[static_cast<std::size_t>(m_index)];
}

QString AreaAccessible::text(QAccessible::Text kind) const {
    const auto shown = area();
    return kind == QAccessible::Name && shown ? shown->name : QString();
}

QRect AreaAccessible::rect() const {
    const auto shown = area();
    if (!shown || !m_owner.isValid()) {
        return {};
    }
    // The area's rectangle is in the view's coordinates, while a tool expects screen coordinates;
    // only the corner needs mapping.
    return {m_owner.view()->mapToGlobal(shown->rect.topLeft()), shown->rect.size()};
}

QAccessible::State AreaAccessible::state() const {
    QAccessible::State state;
    const auto shown = area();
    const bool seen = shown && m_owner.isValid() && m_owner.view()->isVisible() && !shown->rect.isEmpty();
    state.invisible = !seen;
    state.disabled = !shown || !shown->enabled;
    return state;
}

QAccessibleInterface* makeInterface(const QString& /*className*/, QObject* object) {
    // A null answer lets Qt go on to its other factories and built-in interfaces. The widget check
    // must pass before the static_cast below.
    if (entryOf(object) == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    return new ControlAccessible(static_cast<QWidget*>(object));
}

Entry& entryFor(QWidget& widget) {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
    auto [it, added] = registry().try_emplace(&widget);
    // Connected only for a new entry, so repeated calls for one widget do not pile up connections.
    // The signal comes while the object is being destroyed, so its pointer serves as a key and
    // nothing more.
    if (added) {
        QObject::connect(&widget, &QObject::destroyed, [](QObject* gone) { registry().erase(gone); });
    }
    return it->second;
}

// An interface Qt made for the widget before it was told of (a label's text set while a tool
// listens, say) would hide the control: dropped, so that the next question makes ours.
void dropStaleInterface(QWidget& widget) {
    // The query itself makes an interface if there is none, and by now the entry exists, so our
    // factory answers. One of ours is kept, since it reads the changed entry anyway.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
    if (made != nullptr && dynamic_cast<ControlAccessible*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace

void setControl(QWidget& widget, QAccessible::Role role, QString name) {
    // Areas set earlier stay as they are, and setTapAreas likewise leaves role and name alone, so
    // the two may be called in either order. An empty name makes the control read out its shown
    // text.
    Entry& entry = entryFor(widget);
    entry.role = role;
    entry.name = std::move(name);
    dropStaleInterface(widget);
}

void setTapAreas(QWidget& widget, std::function<std::vector<TapArea>()> areas) {
    entryFor(widget).areas = std::move(areas);
    dropStaleInterface(widget);
}

}  // namespace kit
