/*
 * Builds the share menu items as QActions: one that reveals the selected files in the file
 * manager, and Export and Share submenus whose entries open the files with desktop applications.
 * Each trigger asks the paths block for the current selection only when it fires, then calls into
 * KTShareSystem::shared(), and an alert appears when a program does not start. An enabling block
 * is stored on an action as a dynamic property, and validate() reads it back; each submenu re-runs
 * validateMenu() on its entries every time it is about to show. Two file-wide lists, the excluded
 * export targets and the share order, are read only while a menu is being built, so setting them
 * later changes only menus built afterwards.
 */
#include "KTShareManager.h"

#include "KTAlert.h"
#include "KTFileName.h"
#include "KTShareSystem.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

#include <algorithm>

// Lets a ValidationHandler be wrapped in a QVariant, which is how setValidation stores it on an
// action and validate reads it back.
Q_DECLARE_METATYPE(KTShareManager::ValidationHandler)

namespace {

// Name of the dynamic property that holds an action's ValidationHandler.
const char *const kValidationProperty = "ktShareValidation";

// Read only by exportMenuItemWithImagesPaths, so Export submenus built before a change keep their
// entries.
QStringList s_excludedExportItems;
// Read only by shareMenuItemWithImagesPaths, when a Share submenu is built.
QStringList s_shareOrder;

// Translates in the "KTShareManager" context, whether the caller is a member or a free helper of
// this file.
QString tr(const char *text)
{
    return QCoreApplication::translate("KTShareManager", text);
}

// The order here is the order of the named entries in the Export submenu. Membership in this list
// also sends an identifier to applicationForExportTarget instead of the editor list.
const QStringList &namedTargets()
{
    static const QStringList targets{kKTExportToPhotoshop, kKTExportToPhotoshopElements, kKTExportToAperture,
                                     kKTExportToIPhoto, kKTExportToLightroom};
    return targets;
}

void setValidation(QAction *item, KTShareManager::ValidationHandler validation)
{
    // A null handler stores an invalid QVariant, and validate then leaves the action's enabled
    // state alone.
    item->setProperty(kValidationProperty, validation ? QVariant::fromValue(validation) : QVariant());
}

/// Tells the user that a program of the desktop could not be started, so an item that hands the
/// photos on never fails without a word.
void tellNotStarted(const QString &message, const QString &informative)
{
    KTAlert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {tr("OK")};
    KTAlertPresenter::shared().runModal(alert);
}

/// Opens `files` with `application`; false, and an alert naming it, when it could not be started.
bool openWithApplication(const KTDesktopEntry &application, const QStringList &files)
{
    if (KTShareSystem::shared().openWithApplication(application, files))
        return true;
    tellNotStarted(tr("%1 could not be started.").arg(application.name),
                   tr("It may no longer be installed. No photo was opened in it."));
    return false;
}

// The menu is created without a QObject parent. Deleting it when its item is destroyed ties its
// lifetime to the item. Validating on aboutToShow refreshes the entries every time the menu opens,
// not only when it is built.
QMenu *submenu(QAction *item, const QString &title)
{
    auto *menu = new QMenu(title);
    item->setMenu(menu);
    // The menu goes with its item.
    QObject::connect(item, &QObject::destroyed, menu, &QObject::deleteLater);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { KTShareManager::validateMenu(menu); });
    return menu;
}

} // namespace

// Identifiers that are not named targets, such as an editor's desktop file id, come back
// unchanged.
QString KTShareManager::exportItemTitle(const QString &exportItemID)
{
    if (exportItemID == kKTExportToPhotoshop)
        return QStringLiteral("Photoshop");
    if (exportItemID == kKTExportToPhotoshopElements)
        return QStringLiteral("Photoshop Elements");
    if (exportItemID == kKTExportToAperture)
        return QStringLiteral("Aperture");
    if (exportItemID == kKTExportToIPhoto)
        return QStringLiteral("iPhoto");
    if (exportItemID == kKTExportToLightroom)
        return QStringLiteral("Lightroom");
    return exportItemID;
}

QAction *KTShareManager::showInFinderMenuItemWithImagesPaths(PathsHandler paths, ValidationHandler validation,
                                                             QObject *parent)
{
    auto *item = new QAction(QIcon::fromTheme(QStringLiteral("system-file-manager")),
                             tr("Show in File Manager"), parent);
    item->setObjectName(QStringLiteral("KTShowInFileManager"));
    setValidation(item, std::move(validation));
    // The paths block is copied into the slot and asked only when the item is used. A null block
    // or an empty list does nothing.
    QObject::connect(item, &QAction::triggered, item, [paths] {
        const QStringList files = paths ? paths() : QStringList();
        if (files.isEmpty())
            return;
        // The chain has three steps: reveal the files, otherwise open the folder of the first
        // file, and only when both fail show an alert naming that first file.
        KTShareSystem::shared().showItemsInFileManager(files, [files](bool shown) {
            if (shown || KTShareSystem::shared().openFolder(QFileInfo(files.first()).absolutePath()))
                return;
            tellNotStarted(tr("No file manager could be started."),
                           tr("The desktop has no file manager that shows %1 or opens its folder.")
                               .arg(KTFileName::displayName(QDir::toNativeSeparators(files.first()))));
        });
    });
    return item;
}

QAction *KTShareManager::exportMenuItemWithImagesPaths(PathsHandler paths, ValidationHandler validation,
                                                       QObject *parent)
{
    auto *item = new QAction(tr("Export"), parent);
    item->setObjectName(QStringLiteral("KTExport"));
    setValidation(item, std::move(validation));
    QMenu *menu = submenu(item, tr("Export"));
    // Each entry's objectName is its identifier, which is how itemWithIdentifier, hideExportItems
    // and configureValidationHandler find it. The slot captures id and paths by value, so it
    // outlives this call.
    const auto addEntry = [&](const QString &id, const QString &title) {
        QAction *entry = menu->addAction(title);
        entry->setObjectName(id);
        QObject::connect(entry, &QAction::triggered, entry, [id, paths] {
            const QStringList files = paths ? paths() : QStringList();
            if (!files.isEmpty())
                performExportWithExportItem(id, files);
        });
        return entry;
    };
    for (const QString &id : namedTargets()) {
        if (s_excludedExportItems.contains(id))
            continue;
        // An unavailable target is still added but hidden, so it can be found by identifier. Its
        // visibility is decided only here, at build time.
        addEntry(id, exportItemTitle(id))->setVisible(canPerformExportWithExportItem(id));
    }
    const QList<KTDesktopEntry> editors = KTShareSystem::shared().imageEditors();
    // The separator goes in only when there is something above it to separate from the editors.
    if (!editors.isEmpty() && !menu->actions().isEmpty())
        menu->addSeparator();
    for (const KTDesktopEntry &editor : editors) {
        // Editor entries take the same path as named targets: performExportWithExportItem looks
        // the editor up again by its id when triggered.
        QAction *entry = addEntry(editor.id, editor.name);
        if (!editor.icon.isEmpty())
            entry->setIcon(QIcon::fromTheme(editor.icon));
    }
    return item;
}

QAction *KTShareManager::shareMenuItemWithImagesPaths(PathsHandler paths, ValidationHandler validation,
                                                      QObject *parent)
{
    auto *item = new QAction(tr("Share"), parent);
    item->setObjectName(QStringLiteral("KTShare"));
    setValidation(item, std::move(validation));
    QMenu *menu = submenu(item, tr("Share"));
    // Only e-mail exists on this desktop; the order still follows the configured one.
    QStringList services = s_shareOrder;
    if (!services.contains(kKTShareServiceEmail))
        services.append(kKTShareServiceEmail);
    for (const QString &service : services) {
        if (service != kKTShareServiceEmail || !KTShareSystem::shared().canSendEmail())
            continue;
        QAction *entry = menu->addAction(QIcon::fromTheme(QStringLiteral("mail-message-new")), tr("Email"));
        entry->setObjectName(service);
        QObject::connect(entry, &QAction::triggered, entry, [paths] {
            const QStringList files = paths ? paths() : QStringList();
            if (!files.isEmpty() && !KTShareSystem::shared().sendEmail(files))
                tellNotStarted(tr("No e-mail program could be started."),
                               tr("No message was opened with the photos attached."));
        });
    }
    // The other way this desktop hands photos on: to its image editors, the whole selection at once
    // (Export opens one photo).
    const QList<KTDesktopEntry> editors = KTShareSystem::shared().imageEditors();
    // Same separator rule as in Export: it appears only when an e-mail entry precedes the editors.
    if (!editors.isEmpty() && !menu->actions().isEmpty())
        menu->addSeparator();
    for (const KTDesktopEntry &editor : editors) {
        QAction *entry = menu->addAction(tr("Open in %1").arg(editor.name));
        entry->setObjectName(editor.id);
        if (!editor.icon.isEmpty())
            entry->setIcon(QIcon::fromTheme(editor.icon));
        QObject::connect(entry, &QAction::triggered, entry, [paths, editor] {
            const QStringList files = paths ? paths() : QStringList();
            if (!files.isEmpty())
                openWithApplication(editor, files);
        });
    }
    // With neither e-mail nor editors, the item starts disabled. A later validate() call
    // recomputes this from the visible entries and the block.
    item->setEnabled(!menu->actions().isEmpty());
    return item;
}

void KTShareManager::excludeExportItems(const QStringList &exportItemIDs)
{
    // Replaces the whole list. Passing an empty list brings every named target back, but only in
    // menus built afterwards.
    s_excludedExportItems = exportItemIDs;
}

QStringList KTShareManager::excludedExportItems()
{
    return s_excludedExportItems;
}

// Searches only the direct entries of the item's submenu and returns the first one whose
// objectName matches. It returns null for a null item or an item without a submenu.
QAction *KTShareManager::itemWithIdentifier(QAction *menuItem, const QString &identifier)
{
    if (!menuItem || !menuItem->menu())
        return nullptr;
    for (QAction *entry : menuItem->menu()->actions()) {
        if (entry->objectName() == identifier)
            return entry;
    }
    return nullptr;
}

void KTShareManager::hideExportItems(const QStringList &exportItemIDs, QAction *exportMenuItem)
{
    for (const QString &id : exportItemIDs) {
        // Identifiers with no matching entry are ignored.
        if (QAction *entry = itemWithIdentifier(exportMenuItem, id))
            entry->setVisible(false);
    }
}

void KTShareManager::configureValidationHandler(ValidationHandler validation,
                                                const QStringList &exportItemIDs, QAction *exportMenuItem)
{
    for (const QString &id : exportItemIDs) {
        if (QAction *entry = itemWithIdentifier(exportMenuItem, id))
            setValidation(entry, validation);
    }
}

void KTShareManager::configureShareMenuItemsOrderWithServices(const QStringList &services)
{
    s_shareOrder = services;
}

QAction *KTShareManager::linksToProductMenuItemWithExportItemIDs(const QStringList &)
{
    return nullptr;
}

bool KTShareManager::canPerformExportWithExportItem(const QString &exportItemID)
{
    KTShareSystem &system = KTShareSystem::shared();
    // A named target is decided only by applicationForExportTarget. Every other identifier must
    // equal the id of an installed image editor.
    if (namedTargets().contains(exportItemID))
        return system.applicationForExportTarget(exportItemID).has_value();
    const QList<KTDesktopEntry> editors = system.imageEditors();
    return std::any_of(editors.begin(), editors.end(),
                       [&](const KTDesktopEntry &e) { return e.id == exportItemID; });
}

bool KTShareManager::performExportWithExportItem(const QString &exportItemID, const QStringList &paths)
{
    KTShareSystem &system = KTShareSystem::shared();
    std::optional<KTDesktopEntry> application;
    // The loop runs to the end, so when several editors share an id, the last one is used.
    if (namedTargets().contains(exportItemID)) {
        application = system.applicationForExportTarget(exportItemID);
    } else {
        for (const KTDesktopEntry &editor : system.imageEditors()) {
            if (editor.id == exportItemID)
                application = editor;
        }
    }
    // Short-circuits so that a missing application or an empty path list returns false without an
    // alert. Only a failed start reaches openWithApplication's alert.
    return application && !paths.isEmpty() && openWithApplication(*application, paths);
}

void KTShareManager::validate(QAction *item)
{
    if (!item)
        return;
    // An action without a stored handler, or with a null one, keeps whatever enabled state it has.
    const QVariant stored = item->property(kValidationProperty);
    if (!stored.isValid())
        return;
    const auto validation = stored.value<ValidationHandler>();
    if (!validation)
        return;
    // A submenu with nothing visible in it stays disabled whatever the block says.
    bool hasEntries = !item->menu();
    if (item->menu()) {
        const QList<QAction *> entries = item->menu()->actions();
        hasEntries = std::any_of(entries.begin(), entries.end(),
                                 [](QAction *entry) { return entry->isVisible() && !entry->isSeparator(); });
    }
    // The block runs only when there are entries, because && stops at a false hasEntries.
    item->setEnabled(hasEntries && validation());
}

void KTShareManager::validateMenu(QMenu *menu)
{
    if (!menu)
        return;
    // Actions without a block are skipped inside validate, so mixed menus can be passed.
    for (QAction *item : menu->actions())
        validate(item);
}
