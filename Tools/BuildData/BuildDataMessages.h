/*
 * Holds the program's texts as constants that are either printed as they stand or filled in by
 * FormatLogText. The placeholders fix the number, order and types of the arguments, so changing
 * one means changing the places that fill it. Several texts are reasons that go inside another: a
 * field's reason into kFieldError, a mesh file's into kBadMeshFile. Fail in DataFolderBuilder.cpp
 * then puts the entry in front.
 */
#pragma once
// Every text vorna-build-data prints. An error is one line on stderr:
// kErrorPrefix, the entry it concerns, ": ", the reason.

inline constexpr const char* kBuildDataUsage =
    "usage: vorna-build-data [--assembly FILE]... [--report FILE] [--content DIR] DESCRIPTION.json OUTDIR\n"
                                               "       vorna-build-data --fields CLASS\n"
                                               "       vorna-build-data --check DATA [--inspect PROGRAM]\n";
// Progress lines start with it too, so on stderr they look like errors apart from their text.
inline constexpr const char* kErrorPrefix = "vorna-build-data: ";

// --- The description as a whole ---
inline constexpr const char* kCannotReadDescription = "cannot read the file";
// The argument is the JSON parser's own message, which Fail passes through OneLine with the rest
// to keep the error on one line.
inline constexpr const char* kInvalidJson = "not valid JSON: %s";
inline constexpr const char* kExpectedTopObject = "expected an object with \"managers\", \"levels\" and \"assemblies\"";
inline constexpr const char* kUnknownKey = "unknown key \"%s\"";
inline constexpr const char* kExpectedList = "expected an array";
// BuildSettings' number comes first, the description's second: 2 listed and 3 described reads
// "lists 2 levels, the description has 3".
inline constexpr const char* kLevelCountMismatch = "BuildSettings lists %zu levels, the description has %zu";
// For more than one level without a BuildSettings that has a list. One level or none needs no
// list, as mainData alone holds it.
inline constexpr const char* kLevelsNeedBuildSettings = "%zu levels need a BuildSettings that lists them";
inline constexpr const char* kExpectedIncludes = "\"include\" must be an array of file paths";
inline constexpr const char* kExpectedFileObject = "expected an object";
// The path is shown as the description writes it, not joined with the folder it was looked for in.
inline constexpr const char* kMissingFile = "no file at \"%s\"";
/// The files in the order they include each other, the first one again last.
inline constexpr const char* kIncludeCycle = "include cycle: %s";
// The argument has the form of an include cycle's: "a.json, b.json, a.json" for two prefabs that
// place each other.
inline constexpr const char* kPrefabCycle = "prefab cycle: %s";

// --- One object ---
inline constexpr const char* kExpectedEntryObject = "expected an object with \"class\", \"name\" and \"fields\"";
inline constexpr const char* kClassAndScript = "give either \"class\" or \"script\"";
inline constexpr const char* kExpectedScriptName = "\"script\" must be a class name";
// Also given when "class" is there but is not a text, and when an entry has neither "class" nor
// "script".
inline constexpr const char* kMissingClass = "no \"class\"";
inline constexpr const char* kUnknownClass = "unknown class \"%s\"";
// The class is known by name here, but it has no factory or making an object of it gave none.
inline constexpr const char* kClassNotCreatable = "class \"%s\" cannot be created";
// This text and the next are the two sides of one rule: classes derived from GlobalGameManager
// stand in "managers" and no others do.
inline constexpr const char* kNotAGlobalManager = "\"%s\" is not a global manager";
inline constexpr const char* kGlobalManagerOutsideManagers = "the global manager \"%s\" belongs in \"managers\"";
inline constexpr const char* kBadLocalId = "\"localId\" must be a positive integer";
/// The local id, the label of the object that has it.
inline constexpr const char* kLocalIdTaken = "the local id %d is taken by %s";
inline constexpr const char* kExpectedTextFile = "\"text\" must be a file path";
inline constexpr const char* kTextAndScriptField = "\"text\" and the field \"m_Script\" both give the text";
inline constexpr const char* kMissingTextFile = "no file at \"%s\"";
inline constexpr const char* kBadObjectName = "\"name\" must be a non-empty text";
// The second argument is the label of the object that took the name first, such as managers[2]
// "time".
inline constexpr const char* kDuplicateName = "the name \"%s\" is taken by %s";
inline constexpr const char* kExpectedFields = "\"fields\" must be an object";
inline constexpr const char* kUnknownField = "unknown field \"%s\"";
inline constexpr const char* kFieldError = "field \"%s\": %s";
inline constexpr const char* kWholeObjectError = "%s";
// The value had the right form, but it was different after the class had read it and written it
// back.
inline constexpr const char* kValueNotKept = "field \"%s\": its class does not keep the value given";
// Concerns the class, not the values given: bytes and type tree disagree while decoding, encoding
// or reading back.
inline constexpr const char* kWalkMismatch = "the field walk of class \"%s\" does not match its type tree";
inline constexpr const char* kReadReport = "reading the values back: %s";
inline constexpr const char* kExpectedFilesObject = "\"files\" must be an object of field names and file paths";
inline constexpr const char* kFieldInFieldsAndFiles = "the field \"%s\" is given in \"fields\" and \"files\"";
inline constexpr const char* kFileFieldNotBytes = "field \"%s\": a file fills only a byte array or a text";

// --- Imported assets ---
inline constexpr const char* kImportNotForClass = "a %s imports nothing";
inline constexpr const char* kExpectedImportFile = "\"import\" must be a file path";
// Imports are looked for in the content folder alone, which is why this text names it.
inline constexpr const char* kMissingImportFile = "no file at \"%s\" in the content folder";
// The argument is "format" or "mips". It is also the answer for a Texture2D entry that has no
// "import".
inline constexpr const char* kKeyNeedsTextureImport = "\"%s\" goes with a Texture2D's \"import\"";
inline constexpr const char* kBadTextureFormat = "\"format\" must be \"RGBA32\", \"RGB24\" or \"Alpha8\"";
inline constexpr const char* kExpectedMips = "\"mips\" must be true or false";
/// The file, what is wrong with it.
inline constexpr const char* kBadMeshFile = "mesh file \"%s\": %s";
inline constexpr const char* kMeshFileNotJson = "not valid JSON";
// The limit repeats kMaxMeshVertices of AssetImport.cpp, so the two have to change together.
inline constexpr const char* kMeshFileNoVertices = "\"vertices\" must be x, y, z numbers, at most 65535 vertices";
// Takes the key and its stride as an int: "normals" with 3, "uv" with 2.
inline constexpr const char* kMeshFileBadChannel = "\"%s\" must hold %d numbers per vertex";
inline constexpr const char* kMeshFileBadSubMeshes =
    "\"subMeshes\" must be objects with \"topology\" and \"indices\" (integers)";
/// The file, the engine's own report.
inline constexpr const char* kMeshFileRefused = "mesh file \"%s\": the mesh refused it: %s";
inline constexpr const char* kBadImageFile = "image file \"%s\": not a PNG the decoder takes";
// Covers two failures, the copy of the decoded picture and the texture's own storage; the size is
// width, then height.
inline constexpr const char* kImageTooLarge = "image file \"%s\": %d x %d is too large for a texture";
inline constexpr const char* kKeyNeedsMaterial = "\"%s\" goes with a Material";
inline constexpr const char* kExpectedShaderName = "\"shader\" must be the name of a shader";
inline constexpr const char* kExpectedProperties = "\"properties\" must be an object";
/// The property name.
inline constexpr const char* kBadPropertyValue =
    "property \"%s\": expected a number, a colour [r, g, b, a], a texture name or null, or "
    "{\"texture\", \"scale\", \"offset\"}";
/// The field that "shader" or "properties" fill.
inline constexpr const char* kFieldGivenTwice = "\"%s\" is given by \"shader\" or \"properties\" and in \"fields\"";

// --- The built-in resource file's owners ---
inline constexpr const char* kExpectedOwnerRow =
    "expected {\"localId\", \"class\", \"name\", \"owner\": text or null} of a row of the built-in resource table";
/// The local id, the class, the name.
inline constexpr const char* kNoSuchBuiltinRow = "the built-in resource table has no row %d of class %s named \"%s\"";
/// The local id, the row's class, the entry's class.
inline constexpr const char* kBuiltinRowClass = "the local id %d is the built-in row of a %s, not of a %s";

// --- Game objects written as objects, and prefabs ---
inline constexpr const char* kBadGameObjectName = "\"gameObject\" must be a non-empty name without \"/\" or \"#\"";
// A component has no "name" of its own, because its name is made from the game object's path and
// its class.
inline constexpr const char* kExpectedComponent = "expected an object with \"class\" or \"script\", and \"fields\"";
inline constexpr const char* kNotAComponent = "\"%s\" is not a component";
inline constexpr const char* kSecondTransform = "a game object has one Transform";
inline constexpr const char* kExpectedVector = "expected [x, y, z] or an object with \"x\", \"y\" and \"z\"";
inline constexpr const char* kExpectedTagName = "expected the name of a tag";
inline constexpr const char* kExpectedLayerName = "expected the name of a layer";
inline constexpr const char* kUnknownTag = "\"tag\": the TagManager has no tag \"%s\"";
inline constexpr const char* kUnknownLayer = "\"layer\": the TagManager has no layer \"%s\"";
inline constexpr const char* kExpectedPrefabFile = "\"prefab\" must be a file path";
// The file's top value is the game object itself, not a list around it.
inline constexpr const char* kExpectedPrefabRoot = "a prefab holds one game object: {\"gameObject\": NAME, ...}";

// --- The transform hierarchy ---
/// The transforms up the father chain, the first one again last.
inline constexpr const char* kFatherLoop = "the fathers loop: %s";
/// The child; its father.
inline constexpr const char* kChildOfAnother = "the child %s has the father %s";
// Used when the child's father is null or is not one of the planned transforms.
inline constexpr const char* kChildOfNone = "the child %s has no father";
inline constexpr const char* kChildListedTwice = "the child %s is listed twice";

// --- Scripts ---
inline constexpr const char* kScriptsNeedManager = "scripts need a MonoManager in \"managers\"";
inline constexpr const char* kCannotStartRuntime = "cannot start the managed runtime";
inline constexpr const char* kAssembliesDidNotLoad = "the assemblies did not load: %s";
inline constexpr const char* kNoScriptClass = "no script class \"%s\" in the assemblies";
/// The class, the two assemblies that hold one of that name.
inline constexpr const char* kScriptClassTwice = "the script class \"%s\" is in both %s and %s";
inline constexpr const char* kNotAScriptClass = "\"%s\" is neither a MonoBehaviour nor a ScriptableObject";

// --- Field values ---
inline constexpr const char* kExpectedBool = "expected true or false";
inline constexpr const char* kExpectedNumber = "expected a number";
inline constexpr const char* kExpectedInteger = "expected an integer";
inline constexpr const char* kOutOfRange = "%s is out of range for %s";
inline constexpr const char* kExpectedText = "expected a text";
inline constexpr const char* kExpectedArray = "expected an array";
inline constexpr const char* kExpectedObject = "expected an object";
inline constexpr const char* kExpectedReference = "expected the name of an object or null";
inline constexpr const char* kDanglingReference = "no object is named \"%s\"";
inline constexpr const char* kWrongReferenceClass = "\"%s\" is a %s, not a %s";
/// The game object's name, the class of the component the field needs.
inline constexpr const char* kNoSuchComponent = "\"%s\" has no %s";

// --- Assemblies ---
inline constexpr const char* kExpectedAssembly = "expected a file path or an object with \"file\" and \"name\"";
inline constexpr const char* kBadFileName = "bad file name \"%s\"";
inline constexpr const char* kMissingAssembly = "no file at \"%s\"";
inline constexpr const char* kDuplicateAssembly = "the name \"%s\" is taken by %s";

// --- The output folder ---
inline constexpr const char* kOutputNotEmpty = "already exists and is not an empty folder";
inline constexpr const char* kCannotCreateFolder = "cannot create a folder beside it";
inline constexpr const char* kCannotWriteFile = "cannot write the file";
inline constexpr const char* kCannotCopyFile = "cannot copy \"%s\" there";
inline constexpr const char* kCannotMoveIntoPlace = "cannot move the finished folder into place";
// The fallback for a file that failed without any report; otherwise the first report is shown
// instead.
inline constexpr const char* kCannotSerialize = "cannot serialize the file";
inline constexpr const char* kCannotWriteReport = "cannot write the report";

// --- Progress, on stderr while a report is written ---
inline constexpr const char* kProgressPlanned = "%zu objects in %zu files";
// The argument is the asset's name, or its label when it has none.
inline constexpr const char* kProgressLeftOut = "left out, no level uses it: %s";
inline constexpr const char* kProgressWritten = "%s: %zu objects, %zu bytes";
