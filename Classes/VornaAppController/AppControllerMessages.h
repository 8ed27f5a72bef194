#pragma once
// The application controller's and the process entry's user-visible texts,
// exactly as the shell prints or posts them. Tests compare against these
// byte for byte.

// --- Life cycle (standard output, each followed by a line break) ---
inline constexpr const char kDidFinishLaunchingLine[] = "-> applicationDidFinishLaunching()";
inline constexpr const char kWillResignActiveLine[] = "-> applicationWillResignActive()";
inline constexpr const char kDidBecomeActiveLine[] = "-> applicationDidBecomeActive()";
inline constexpr const char kWillEnterForegroundLine[] = "-> applicationWillEnterForeground()";
inline constexpr const char kDidEnterBackgroundLine[] = "-> applicationDidEnterBackground()";
inline constexpr const char kDidReceiveMemoryWarningLine[] = "WARNING -> applicationDidReceiveMemoryWarning()";
inline constexpr const char kWillTerminateLine[] = "-> applicationWillTerminate()";

// --- Process entry ---
/// Written to the system log once the script modules are registered, with
/// the address of the program's constant data.
inline constexpr const char kRegisteredMonoModulesFormat[] = "-> registered mono modules %p\n";
/// The application-delegate class the process entry starts the application with.
inline constexpr const char kAppControllerClassName[] = "VornaAppController";

// --- View hierarchy ---
inline constexpr const char kRootViewUnassigned[] = "createViewHierarchyImpl must assign _rootView";
inline constexpr const char kRootControllerUnassigned[] = "createViewHierarchyImpl must assign _rootController";

// --- Notifications posted through the default centre ---
inline constexpr const char kDidReceiveLocalNotificationName[] = "kVornaDidReceiveLocalNotification";
inline constexpr const char kDidReceiveRemoteNotificationName[] = "kVornaDidReceiveRemoteNotification";
inline constexpr const char kDidRegisterForRemoteNotificationsName[] =
    "kVornaDidRegisterForRemoteNotificationsWithDeviceToken";
inline constexpr const char kDidFailToRegisterForRemoteNotificationsName[] =
    "kVornaDidFailToRegisterForRemoteNotificationsWithError";
inline constexpr const char kOnOpenURLName[] = "kVornaOnOpenURL";
/// The keys of the opened URL's user info.
inline constexpr const char kOpenURLKeyURL[] = "url";
inline constexpr const char kOpenURLKeySourceApplication[] = "sourceApplication";
inline constexpr const char kOpenURLKeyAnnotation[] = "annotation";

// --- Launch options ---
inline constexpr const char kLaunchOptionsLocalNotificationKey[] = "UIApplicationLaunchOptionsLocalNotificationKey";
inline constexpr const char kLaunchOptionsRemoteNotificationKey[] = "UIApplicationLaunchOptionsRemoteNotificationKey";

// --- The game's reminders ---
/// The localization key of the reminder text; without a strings table the
/// key is the text.
inline constexpr const char kReminderTextKey[] = "Game time! New FREE game!";
inline constexpr const char kReminderAction[] = "PLAY";
inline constexpr const char kReminderSound[] = "nag-sound.caf";
/// 3, 7, 15, 30 and 60 days, in seconds, in scheduling order.
inline constexpr double kReminderDelaysSeconds[] = {259200.0, 604800.0, 1296000.0, 2592000.0, 5184000.0};
inline constexpr int kReminderBadgeNumber = 1;

// --- Bundle settings ---
inline constexpr const char kLoadingActivityIndicatorStyleKey[] = "Vorna_LoadingActivityIndicatorStyle";
