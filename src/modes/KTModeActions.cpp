/*
 * Keeps one QAction for each menu command and for each screen key, each built from a Spec whose
 * callbacks decide when it is available, its check mark and its title. make() is the only place an
 * action is created. It replaces any earlier action of the entry, wires triggered so the Spec runs
 * only while it is still available, and adds the action to the attached view. validate() refreshes
 * every entry from its callbacks. trigger() lets key events that arrive from outside the view find
 * and fire the same actions.
 */
#include "KTModeActions.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

KTModeActions::KTModeActions(QObject *parent) : QObject(parent) {}

KTModeActions::~KTModeActions()
{
    // Deletes the actions here, while the maps and their Specs still exist. The QObject base would
    // otherwise delete these child actions only after the members, and so after the entries their
    // lambdas point at, are destroyed.
    for (Entry *entry : entries())
        delete entry->action.data();
}

void KTModeActions::attachTo(QWidget *view)
{
    m_view = view;
    // Adds the actions made before a view was attached; make() adds later ones itself through
    // m_view.
    for (Entry *entry : entries()) {
        if (entry->action)
            view->addAction(entry->action);
    }
}

QAction *KTModeActions::make(const QString &name, Spec spec, Entry &entry)
{
    // Deleting the replaced action also drops its triggered connection, whose lambda points at
    // this same entry.
    delete entry.action.data();
    auto *action = new QAction(spec.text, this);
    action->setObjectName(name);
    action->setShortcuts(spec.shortcuts);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // An action is checkable exactly when its Spec has a checked callback.
    action->setCheckable(bool(spec.checked));
    entry.action = action;
    entry.spec = std::move(spec);
    // The entry lives as long as this object and its action (the maps never move their nodes).
    Entry *owner = &entry;
    connect(action, &QAction::triggered, this, [this, owner] {
        if (isAvailable(*owner))
            owner->spec.run();
        // A checkable action shows what the command did, not what a click toggled.
        validate(*owner);
    });
    if (m_view)
        m_view->addAction(action);
    // Sets the enabled state, check mark and title at once, so a new action never shows Qt's
    // defaults.
    validate(entry);
    return action;
}

QAction *KTModeActions::add(KTModeCommand command, Spec spec)
{
    // operator[] creates an empty entry for a new command and reuses the entry of a command being
    // replaced.
    Entry &entry = m_commands[command];
    // The object name carries the enum's integer value: ZoomIn, the eighth command, gives
    // "modeCommand7".
    return make(QStringLiteral("modeCommand%1").arg(int(command)), std::move(spec), entry);
}

void KTModeActions::remove(KTModeCommand command)
{
    const auto found = m_commands.find(command);
    if (found == m_commands.end())
        return;
    // The action goes before its entry, so its lambda can no longer reach the erased entry.
    delete found->second.action.data();
    m_commands.erase(found);
}

QAction *KTModeActions::action(KTModeCommand command) const
{
    const auto found = m_commands.find(command);
    return found == m_commands.end() ? nullptr : found->second.action.data();
}

QAction *KTModeActions::addKey(const QString &name, Spec spec)
{
    return make(name, std::move(spec), m_keys[name]);
}

QAction *KTModeActions::key(const QString &name) const
{
    const auto found = m_keys.find(name);
    return found == m_keys.end() ? nullptr : found->second.action.data();
}

// Commands come first in enum order, then keys in name order, so a command wins in trigger() when
// it shares a shortcut with a key. The pointers hold only until an entry is added or removed.
std::vector<KTModeActions::Entry *> KTModeActions::entries()
{
    std::vector<Entry *> all;
    for (auto &[command, entry] : m_commands)
        all.push_back(&entry);
    for (auto &[name, entry] : m_keys)
        all.push_back(&entry);
    return all;
}

void KTModeActions::validate(Entry &entry)
{
    QAction *action = entry.action;
    if (!action)
        return;
    action->setEnabled(isAvailable(entry));
    if (entry.spec.checked)
        action->setChecked(entry.spec.checked());
    if (entry.spec.title)
        action->setText(entry.spec.title());
}

bool KTModeActions::isAvailable(const Entry &entry) const
{
    // A covered review makes every entry unavailable, whatever its own callback says.
    if (m_covered && m_covered())
        return false;
    // A Spec without an available callback is always available.
    return !entry.spec.available || entry.spec.available();
}

void KTModeActions::validate()
{
    for (Entry *entry : entries())
        validate(*entry);
}

bool KTModeActions::trigger(const QKeyEvent &event)
{
    // Any key may come from the keypad, and a symbol such as "+" arrives with Shift on most
    // keyboards: those match a shortcut written without them, as the shortcut map matches them.
    // A letter with Shift is another key.
    const QKeyCombination combination = event.keyCombination();
    const Qt::Key key = combination.key();
    // Example: the keypad "+" pressed with Shift gives the pair {Shift++, +}, so a shortcut "+"
    // matches. Shift+G keeps Shift in both, so a shortcut "G" does not match.
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    const Qt::KeyboardModifiers unshifted = letter ? modifiers : modifiers & ~Qt::ShiftModifier;
    const QList<QKeySequence> pressed{QKeySequence(QKeyCombination(modifiers, key)),
                                      QKeySequence(QKeyCombination(unshifted, key))};
    for (Entry *entry : entries()) {
        QAction *action = entry->action;
        const QList<QKeySequence> shortcuts = action ? action->shortcuts() : QList<QKeySequence>();
        if (std::none_of(pressed.begin(), pressed.end(),
                         [&](const QKeySequence &key) { return shortcuts.contains(key); }))
            continue;
        // The first matching entry decides: if it is unavailable, the key counts as unhandled even
        // when a later entry has the same shortcut.
        if (!isAvailable(*entry))
            return false;
        // Goes through the triggered lambda, so availability is checked again and the entry is
        // revalidated after it runs.
        action->trigger();
        return true;
    }
    return false;
}
