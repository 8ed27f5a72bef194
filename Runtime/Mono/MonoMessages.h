#pragma once
// The scripting bridge's user-visible texts (console lines and errors),
// exactly as the engine prints them. Tests compare against these byte for
// byte. Each part of the library keeps its texts in one block below.

// --- Runtime start-up ---
/// One line per assembly folder, index from 0.
inline constexpr const char kMonoPathFormat[] = "Mono path[%d] = '%s'\n";
inline constexpr const char kMonoConfigPathFormat[] = "Mono config path = '%s'\n";
/// The root domain's name.
inline constexpr const char kRootDomainName[] = "Vorna Root Domain";
/// The runtime version the root domain is created for (the 4.5 profile).
inline constexpr const char kRootDomainRuntimeVersion[] = "v4.0.30319";
inline constexpr const char kPlatformAssemblyFormat[] = "Platform assembly: %s (this message is harmless)\n";
inline constexpr const char kNonPlatformAssemblyFormat[] = "Non platform assembly: %s (this message is harmless)\n";

// --- Assembly loading ---
inline constexpr const char kManagedFolderName[] = "Managed";
inline constexpr const char kBeginReloadAssembly[] = "Begin MonoManager ReloadAssembly\n";
inline constexpr const char kReloadAssemblyTwice[] = "Reload Assembly may not be called multiple times in the player";
/// The image could not be opened from the file's bytes (relative path).
inline constexpr const char kFailedLoadingAssemblyImage[] = "Failed loading assembly %s\n";
/// The image opened but is no loadable assembly (relative path).
inline constexpr const char kFailedLoadingAssembly[] = "Failed loading assembly '%s'\n";
/// The absolute path of the assembly being loaded.
inline constexpr const char kLoadingIntoChildDomain[] = "Loading %s into Vorna Child Domain\n";
/// The error of a failed assembly: prefix, the name in double quotes, suffix.
inline constexpr const char kLoadingScriptAssemblyPrefix[] = "Loading script assembly ";
inline constexpr const char kLoadingScriptAssemblySuffix[] = " failed!";
inline constexpr const char kMonoBehavioursLeftAfterReload[] =
    "Object::FindAllDerivedObjects (ClassID(MonoBehaviour), NULL) != 0";
inline constexpr const char kMonoScriptsLeftAfterReload[] =
    "Object::FindAllDerivedObjects (ClassID(MonoScript), NULL) != 0";
inline constexpr const char kCompletedReloadFormat[] = "- Completed reload, in %6.3f seconds\n";

// --- Class lookups ---
inline constexpr const char kEngineNamespace[] = "VornaEngine";
inline constexpr const char kEditorNamespace[] = "VornaEditor";
inline constexpr const char kEditorInternalNamespace[] = "VornaEditorInternal";
inline constexpr const char kMonoClassNotFound[] =
    "Mono Class %s couldn't be found! This might lead to random crashes later on!";

// --- Common scripting classes ---
inline constexpr const char kUnableToFindType[] = "Unable to find type %s.%s";
inline constexpr const char kUnableToFindMethod[] = "Unable to find method %s in %s";

// --- Calls into managed code ---
inline constexpr const char kThreadNotAttached[] = "Thread is not attached to scripting runtime";
inline constexpr const char kStaticMethodNotFound[] = "Couldn't call method %s in class %s because it wasn't found.";
inline constexpr const char kStaticMethodClassNotFound[] =
    "Couldn't call method %s because the class %s couldn't be found.";
inline constexpr const char kFailedToPostprocessStacktrace[] = "Failed to postprocess stacktrace\n";
/// Text before and after the class name of an exception thrown while the
/// text of another one was extracted.
inline constexpr const char kExtractExceptionFailedPrefix[] =
    "Couldn't extract exception string from exception (another exception of class '";
inline constexpr const char kExtractExceptionFailedSuffix[] = "' was thrown while processing the stack trace)";
/// The error of a call whose method takes more parameters than an argument
/// block holds (method name, parameter count, the block's bound).
inline constexpr const char kTooManyParameters[] =
    "Failed to call function %s because it takes %d parameters, more than the %d a script call can pass";
/// An argument added to a block that is full (the block's bound).
inline constexpr const char kTooManyArguments[] =
    "Failed to add a script call argument: a script call passes at most %d arguments";
inline constexpr const char kCallNullFunction[] = "Failed to call function because it was null";
inline constexpr const char kCallInstanceWithoutObject[] =
    "Failed to call instance function %s because the no object was provided";
inline constexpr const char kCallStaticWithObject[] = "Failed to call static function %s because an object was provided";
/// Class name, method name.
inline constexpr const char kErrorLookingUpSignature[] = "Error looking up signature for method %s.%s";

// --- Messages and calls by name ---
/// Method name, the script's class name; one of the two sentences follows.
inline constexpr const char kFailedToCallFunction[] = "Failed to call function %s of class %s\n";
/// Method name, the method's parameter count.
inline constexpr const char kCallingWithNoParameters[] =
    "Calling function %s with no parameters but the function requires %d.";
inline constexpr const char kCallingWithOneParameter[] =
    "Calling function %s with 1 parameter but the function requires %d.";
/// Method name, parameter class name, argument class name.
inline constexpr const char kMessageParameterMismatch[] =
    "%s couldn't be called because the expected parameter %s doesn't match %s.";

// --- Wrappers ---
/// VornaEngine.Object's two fields that native code shares.
inline constexpr const char kWrapperInstanceIdField[] = "instanceId";
inline constexpr const char kWrapperCachedPtrField[] = "cachedPtr";
inline constexpr const char kWrapperLayoutInvalid[] =
    "The engine assembly's VornaEngine.Object does not declare an int instanceId and an IntPtr cachedPtr "
    "after its header; no engine object gets a managed wrapper";

// --- Exceptions raised into managed code ---
inline constexpr const char kSystemNamespace[] = "System";
inline constexpr const char kSecurityNamespace[] = "System.Security";
inline constexpr const char kVornaExceptionClass[] = "VornaException";
inline constexpr const char kNullReferenceExceptionClass[] = "NullReferenceException";
inline constexpr const char kIndexOutOfRangeExceptionClass[] = "IndexOutOfRangeException";
inline constexpr const char kArgumentExceptionClass[] = "ArgumentException";
inline constexpr const char kSecurityExceptionClass[] = "SecurityException";
/// The class raised in place of one the assemblies do not have.
inline constexpr const char kFallbackExceptionClass[] = "Exception";
/// CheckNotNullOrRaise's message.
inline constexpr const char kNullValueMessage[] = "(null)";

// --- Script assets and their caches ---
/// GetScriptErrorMessage's texts by kind, "%s" the script's name.
inline constexpr const char kScriptNotInitialized[] = "The class in script file named '%s' is not yet initialized!";
inline constexpr const char kScriptNotDerived[] =
    "The class defined in the script file named '%s' is not derived from MonoBehaviour or ScriptableObject!";
inline constexpr const char kScriptClassNotFound[] =
    "The class defined in script file named '%s' does not match the file name!";
inline constexpr const char kScriptAbstract[] =
    "The class in script file named '%s' is abstract. The script class can't be abstract!";
inline constexpr const char kScriptGeneric[] =
    "The class in script file named '%s' is generic. Generic MonoBehaviours are not supported!";
inline constexpr const char kScriptMissing[] = "The referenced script on this Behaviour is missing!";
/// A fixed method-table entry: "Script error (" class "): " method, then one
/// of the two endings.
inline constexpr const char kScriptMethodErrorPrefix[] = "Script error (";
inline constexpr const char kScriptMethodErrorSeparator[] = "): ";
inline constexpr const char kScriptMethodTakesNoParameters[] = "() can not take parameters.";
inline constexpr const char kScriptMethodNoCoroutine[] = "() can not be a coroutine.";
/// A message method: "Script error: " message "\n", one of the three
/// reasons, then the ending.
inline constexpr const char kScriptMessageErrorPrefix[] = "Script error: ";
inline constexpr const char kScriptMessageTooManyParameters[] = "The message must have 0 or 1 parameters.\n";
inline constexpr const char kScriptMessageNoParameters[] = "The message may not have any parameters.\n";
inline constexpr const char kScriptMessageParameterType[] = "This message parameter has to be of type: ";
inline constexpr const char kScriptMessageIgnored[] = "The message will be ignored.";
/// CheckMethodParameters: the count error (with a blank after "error"),
/// then the type error (without one); the expected type names are joined.
inline constexpr const char kScriptFunctionCountHeader[] = "Script error (%s): %s.\n";
inline constexpr const char kScriptFunctionCountFormat[] = "%sThe function must have exactly %i parameters.\n%s";
inline constexpr const char kScriptFunctionTypeHeader[] = "Script error(%s): %s.\n";
inline constexpr const char kScriptFunctionParameterTypes[] = "The function parameters have to be of type: ";
inline constexpr const char kScriptFunctionTypeSeparator[] = " and ";
inline constexpr const char kScriptFunctionIgnored[] = "The function will be ignored.";

// Object creation, destruction and search from scripts (ScriptingObjectServices.cpp).
inline constexpr const char kScriptableObjectCreatedWithNew[] =
    "%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.";
inline constexpr const char kInstanceTypeNull[] = "Instance couldn't be created because type was null.";
inline constexpr const char kInstanceNoScript[] =
    "Instance of %s couldn't be created because there is no script with that name.";
inline constexpr const char kInstanceNotScriptableObject[] =
    "Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.";
inline constexpr const char kInstanceNotCompiled[] =
    "Instance of %s couldn't be created. All script needs to successfully compile first!";
inline constexpr const char kDestroyInEditMode[] =
    "Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you really want "
    "to destroy something in edit mode. Since this will destroy objects permanently.";
inline constexpr const char kFindObjectsInvalidType[] = "FindAllObjectsOfType: Invalid Type";
inline constexpr const char kFindObjectsNotEngineTypePrefix[] =
    "FindAllObjectsOfType: The type has to be derived from VornaEngine.Object. Type is ";
inline constexpr const char kFindObjectsNotEngineTypeSuffix[] = ".";
inline constexpr const char kInvokeRepeatRateTooSmall[] = "Invoke repeat rate has to be larger than 0.00001F)";

// --- Script behaviours ---
/// The script class's name.
inline constexpr const char kScriptBehaviourNotInstantiated[] = "The script behaviour '%s' could not be instantiated!";
inline constexpr const char kDestroyImmediateOnMonoBehaviour[] =
    "DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour";

// --- Coroutines ---
/// The method's name, the behaviour's name.
inline constexpr const char kCoroutineInactiveGameObject[] =
    "Coroutine '%s' couldn't be started because the the game object '%s' is inactive!";
/// The behaviour's name.
inline constexpr const char kCoroutineFromEnumeratorInactiveGameObject[] =
    "Coroutine couldn't be started because the the game object '%s' is inactive!";
/// The method's name.
inline constexpr const char kCoroutineCouldNotStart[] = "Coroutine '%s' couldn't be started!";
inline constexpr const char kCoroutineWithoutMethodCouldNotStart[] = "Coroutine couldn't be started!";
inline constexpr const char kCoroutineAlreadyAwaited[] =
    "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another "
    "coroutine!";
inline constexpr const char kAsyncOperationAlreadyYielded[] =
    "This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can "
    "only be yielded once.";
inline constexpr const char kCoroutineContinueFailure[] = "Coroutine continue failure";
inline constexpr const char kCoroutineIsInList[] = "coroutine->IsInList()";

// --- Script field serialization ---
/// The enum's full name, the field's name, the walked class's full name.
inline constexpr const char kUnsupportedEnumType[] = "Unsupported enum type '%s' used for field '%s' in class '%s'";

// --- The managed-heap liveness walk ---
inline constexpr const char kLivenessWalkerMissing[] =
    "The engine assembly has no liveness walker: unused assets are unloaded without the references scripts hold";
