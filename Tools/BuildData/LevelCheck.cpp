/*
 * Checks a built data folder against the level rules and reports what breaks them as JSON. It runs
 * vorna-inspect on mainData, the level files, the shared assets and the built-in resource file,
 * and indexes the parsed objects by file name and path id. The rules then walk that index:
 * references are resolved across files, components lead to game objects, and game objects to their
 * fathers and children. A first pass tests class ids, a second tests each scene or shared-assets
 * file as a universe of its own. Reading must succeed before the rules run, since the index points
 * into the parsed JSON, and the report is meaningful only after they have run.
 */
#include "Tools/BuildData/LevelCheck.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tools/BuildData/LevelCheckRules.h"

// POSIX leaves this declaration to the program; it is passed on so that the child inherits the
// environment.
extern char** environ;

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
// Compared with the "classId" numbers vorna-inspect prints. They also reach messages: a prefab
// without a rigid body is reported as lacking class 54.
constexpr int kGameObject = 1, kTransform = 4, kCamera = 20, kMaterial = 21, kMeshRenderer = 23, kShader = 48,
              kMeshFilter = 33, kRigidbody = 54, kAudioSource = 82, kGUILayer = 92, kMonoBehaviour = 114,
              kMonoScript = 115, kTagManager = 78, kGUITexture = 131, kWheelCollider = 146,
              kCharacterController = 143;
constexpr int kFirstUserTag = 20000;
// Game objects store their layer and tag as numbers, so these two are compared with "m_Layer" and
// "m_Tag", while the tags that script fields name are compared as strings.
constexpr int kWaterLayer = 4;
constexpr int kMainCameraTag = 5;

bool IsCollider(int classId)
{
    return std::find(std::begin(kColliderClassIds), std::end(kColliderClassIds), classId) != std::end(kColliderClassIds);
}

/// Runs vorna-inspect --json on one file: no shell, the arguments as given.
std::optional<std::string> InspectJson(const std::string& inspect, const std::string& file, std::string& error)
{
    // The child writes its output into pipeEnds[1] and this process reads it from pipeEnds[0].
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
    {
        error = "cannot make a pipe";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The tool's own error text is dropped, so a failure shows only through the exit status tested
    // below.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv points into these strings, so the vector must stay alive and unchanged until the spawn
    // call returns.
    std::vector<std::string> arguments = {inspect, "--json", file};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno, and takes the path as
    // given without searching PATH.
    const int spawned = posix_spawn(&child, inspect.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading: while it is open, read would
    // never return 0 and the loop below would hang.
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        error = "cannot run " + inspect;
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    // The output is drained before waiting for the child. The other way round, a child with more
    // output than the pipe holds would block on its write while this process blocked in waitpid.
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
    {
        if (got < 0)
        {
            // A signal that interrupts the read is no end of data, so the read is tried again.
            if (errno == EINTR)
                continue;
            break;
        }
        out.append(buffer, size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child killed by a signal fails the first test, one that exits with a non-zero code the
    // second; the output read so far is then discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = "vorna-inspect cannot read " + file;
        return std::nullopt;
    }
    return out;
}

// Names an object across the whole folder. Path ids are unique only within a file, so both parts
// are compared, which also gives the order the maps and sets need.
struct Key
{
    std::string file;
    int64_t pathId = 0;
    bool operator<(const Key& other) const
    {
        return file != other.file ? file < other.file : pathId < other.pathId;
    }
    bool operator==(const Key& other) const { return file == other.file && pathId == other.pathId; }
    // False means a null reference. True does not promise that the object was read: Find can still
    // return null for it.
    explicit operator bool() const { return pathId != 0; }
};

// An object whose value could be read. The pointer leads into m_Files, so those documents must not
// be changed or replaced once the index is built.
struct Stored
{
    int classId = 0;
    const Json* value = nullptr;
};

// Meant for one pass: Read, then Run, then Report and Failed. The index and the findings are added
// to and never cleared, so a second pass on the same object would count things twice.
class Checker
{
public:
    Checker(std::string folder, std::string inspect) : m_Folder(std::move(folder)), m_Inspect(std::move(inspect)) {}

    std::optional<std::string> Read();
    void Run();
    Json Report() const;
    bool Failed() const { return !m_Findings.empty(); }

private:
    // --- Reading the folder ---
    const Stored* Find(const Key& key) const
    {
        // Null for a null key, for an object in a file that was not read, and for one without a
        // readable value.
        const auto found = m_Objects.find(key);
        return found == m_Objects.end() ? nullptr : &found->second;
    }
    Key Resolve(const std::string& file, const Json& reference) const;
    Key Ref(const Key& from, const Json& value) const;
    std::string ScriptClass(const Key& behaviour) const;
    std::string Name(const Key& gameObject) const;
    Key GameObjectOf(const Key& component) const;
    Key TransformOf(const Key& gameObject) const;
    Key Father(const Key& gameObject) const;
    Key Root(const Key& gameObject) const;
    std::string Path(const Key& gameObject) const;
    std::vector<Key> Components(const Key& gameObject) const;
    std::vector<Key> Hierarchy(const Key& gameObject) const;
    Key ComponentOfClass(const Key& gameObject, int classId) const;
    Key Script(const Key& gameObject, const std::string& className) const;
    bool InHierarchy(const Key& root, const Key& gameObject) const;
    static const Json* Field(const Stored& stored, const char* name);
    static std::vector<const Json*> Elements(const Json* value);

    // --- Findings ---
    void Add(const char* rule, const Key& at, const std::string& message);

    // --- The rules, per universe of game objects (a scene, or a file of
    // prefabs and assets) ---
    void CheckClasses();
    void CheckUniverse(const std::string& file, bool scene);

    std::string m_Folder;
    std::string m_Inspect;
    // Keyed by bare file name such as "level0", which is also the form Resolve reduces external
    // paths to.
    std::map<std::string, Json> m_Files;
    // Holds only objects with a readable value; m_Classes has the others too.
    std::map<Key, Stored> m_Objects;
    std::vector<std::pair<Key, int>> m_Classes;  // every object of every file
    // Filled from the game objects' component lists, as the fallback for components that have no
    // value to read "m_GameObject" from.
    std::map<Key, Key> m_Owners;                 // component -> game object
    // The built-in tags together with the non-empty ones of the tag manager.
    std::set<std::string> m_Tags;
    std::map<std::string, std::vector<Key>> m_GameObjects;  // by file
    Json m_Findings = Json::array();
};

// Returns the reason for a failure, and nothing on success. All files are parsed first and indexed
// afterwards, because the index keeps pointers into the stored documents.
std::optional<std::string> Checker::Read()
{
    std::vector<std::string> names;
    // With an error code the iterator does not throw on a folder it cannot open: the loop runs
    // zero times and the test after it reports the failure.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_Folder, error))
        if (entry.is_regular_file())
        {
            const std::string name = entry.path().filename().string();
            if (name == "mainData" || name == kResourceFileName || name.starts_with("level") ||
                name.starts_with("sharedassets"))
                names.push_back(name);
        }
    if (error || std::find(names.begin(), names.end(), "mainData") == names.end())
        return "no data folder with mainData at " + m_Folder;
    // Directory order is unspecified; sorting makes the file whose failure is reported first the
    // same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        std::string why;
        const std::optional<std::string> text = InspectJson(m_Inspect, (fs::path(m_Folder) / name).string(), why);
        if (!text)
            return why;
        // Parsing without exceptions gives a discarded value for malformed text, which is tested
        // next to the missing "objects" key.
        Json parsed = Json::parse(*text, nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("objects"))
            return "vorna-inspect printed no objects for " + name;
        m_Files[name] = std::move(parsed);
    }
    for (const auto& [name, file] : m_Files)
        for (const Json& object : file["objects"])
        {
            const Key key{name, object["pathId"].get<int64_t>()};
            m_Classes.emplace_back(key, object["classId"].get<int>());
            // An object of a class the tool cannot make prints no value: it
            // counts for the class rule only.
            if (!object.contains("value") || !object["value"].is_object())
                continue;
            m_Objects[key] = Stored{object["classId"].get<int>(), &object["value"]};
            if (object["classId"] == kGameObject)
                m_GameObjects[name].push_back(key);
            if (object["classId"] == kTagManager)
                for (const Json* tag : Elements(&object["value"]["tags"]))
                    if (tag->is_string() && !tag->get<std::string>().empty())
                        m_Tags.insert(tag->get<std::string>());
        }
    for (const char* tag : kBuiltinTags)
        m_Tags.insert(tag);
    // Every component's game object by the game object's own list, also for
    // components without a readable value.
    for (const auto& [name, gameObjects] : m_GameObjects)
        for (const Key& go : gameObjects)
            for (const Json* pair : Elements(Field(m_Objects[go], "m_Component")))
                if (Key key = Ref(go, (*pair)["second"]))
                    m_Owners[key] = go;
    return std::nullopt;
}

// Turns a stored reference into a key. File id 0 means the same file, and n means entry n - 1 of
// that file's externals: id 2 in "level0" takes externals[1], of which only the file name is kept.
// A malformed reference, path id 0 or an id beyond the externals gives the null key. The file must
// be one that was read, since at() throws for others.
Key Checker::Resolve(const std::string& file, const Json& reference) const
{
    if (!reference.is_object() || !reference.contains("m_FileID") || !reference.contains("m_PathID"))
        return {};
    const int fileId = reference["m_FileID"].get<int>();
    const int64_t pathId = reference["m_PathID"].get<int64_t>();
    if (pathId == 0)
        return {};
    if (fileId == 0)
        return {file, pathId};
    const Json& externals = m_Files.at(file)["externals"];
    if (fileId < 1 || size_t(fileId) > externals.size())
        return {};
    return {fs::path(externals[size_t(fileId - 1)].get<std::string>()).filename().string(), pathId};
}

// File ids count in the externals of the file that holds the reference, so "from" must be the
// object the value was read from, not the one it points to.
Key Checker::Ref(const Key& from, const Json& value) const
{
    return Resolve(from.file, value);
}

const Json* Checker::Field(const Stored& stored, const char* name)
{
    return stored.value && stored.value->contains(name) ? &(*stored.value)[name] : nullptr;
}

// Accepts a plain JSON array as well as an object that wraps its list in "Array". Null or a value
// of another kind gives an empty list, so callers can pass the result of Field directly.
std::vector<const Json*> Checker::Elements(const Json* value)
{
    std::vector<const Json*> out;
    if (!value)
        return out;
    // Both branches are references into the document, so nothing is copied and the returned
    // pointers last as long as m_Files does.
    const Json& list = value->is_object() && value->contains("Array") ? (*value)["Array"] : *value;
    if (list.is_array())
        for (const Json& element : list)
            out.push_back(&element);
    return out;
}

// Follows "m_Script" to the MonoScript, which may lie in another file, and returns its
// "m_ClassName". The result is empty when the key is no behaviour or its script cannot be found,
// so callers must not take an empty name for a class.
std::string Checker::ScriptClass(const Key& behaviour) const
{
    const Stored* stored = Find(behaviour);
    if (!stored || stored->classId != kMonoBehaviour)
        return {};
    const Stored* script = Find(Ref(behaviour, (*stored->value)["m_Script"]));
    if (!script || script->classId != kMonoScript)
        return {};
    return (*script->value)["m_ClassName"].get<std::string>();
}

std::string Checker::Name(const Key& gameObject) const
{
    const Stored* stored = Find(gameObject);
    return stored && stored->value->contains("m_Name") ? (*stored->value)["m_Name"].get<std::string>() : std::string();
}

// Accepts a game object, which it returns as it is, or a component, so a reference field may name
// either. A component without a readable value is looked up in m_Owners. An asset without
// "m_GameObject" gives the null key, as a null key does, which lets calls be chained without tests
// in between.
Key Checker::GameObjectOf(const Key& component) const
{
    const Stored* stored = Find(component);
    if (!stored)
    {
        const auto owner = m_Owners.find(component);
        return owner == m_Owners.end() ? Key{} : owner->second;
    }
    if (stored->classId == kGameObject)
        return component;
    return stored->value->contains("m_GameObject") ? Ref(component, (*stored->value)["m_GameObject"]) : Key{};
}

// Components without a readable value are left out. Callers count on this when they dereference
// Find(component) without a test.
std::vector<Key> Checker::Components(const Key& gameObject) const
{
    std::vector<Key> out;
    const Stored* stored = Find(gameObject);
    if (!stored || stored->classId != kGameObject)
        return out;
    for (const Json* pair : Elements(Field(*stored, "m_Component")))
        if (Key key = Ref(gameObject, (*pair)["second"]); key && Find(key))
            out.push_back(key);
    return out;
}

// The first match in the game object's own component order, or the null key. Only the object
// itself is searched, not its children, and a key that is no game object gives the null key.
Key Checker::ComponentOfClass(const Key& gameObject, int classId) const
{
    for (const Key& component : Components(gameObject))
        if (const Stored* stored = Find(component); stored && stored->classId == classId)
            return component;
    return {};
}

Key Checker::Script(const Key& gameObject, const std::string& className) const
{
    for (const Key& component : Components(gameObject))
        if (ScriptClass(component) == className)
            return component;
    return {};
}

Key Checker::TransformOf(const Key& gameObject) const
{
    return ComponentOfClass(gameObject, kTransform);
}

// Hierarchy links run between transforms, so this goes from the object's transform to its
// "m_Father" and from there back to a game object. The null key means a root.
Key Checker::Father(const Key& gameObject) const
{
    const Stored* transform = Find(TransformOf(gameObject));
    if (!transform)
        return {};
    return GameObjectOf(Ref(TransformOf(gameObject), (*transform->value)["m_Father"]));
}

Key Checker::Root(const Key& gameObject) const
{
    Key at = gameObject;
    // The limit ends the climb if the father links form a loop.
    for (int depth = 0; depth < 1000; ++depth)
    {
        const Key father = Father(at);
        if (!father)
            return at;
        at = father;
    }
    return at;
}

// Puts each father's name in front while climbing: "Gun" becomes "Player/Gun". The depth limit
// serves the same purpose as in Root.
std::string Checker::Path(const Key& gameObject) const
{
    std::string path = Name(gameObject);
    Key at = gameObject;
    for (int depth = 0; depth < 1000; ++depth)
    {
        at = Father(at);
        if (!at)
            break;
        path = Name(at) + "/" + path;
    }
    return path;
}

// Lists the object itself first, then its descendants level by level. The list is its own work
// queue: children are appended while the index moves on, so an iterator would not survive the
// growth. The size limit ends the walk if child links form a loop.
std::vector<Key> Checker::Hierarchy(const Key& gameObject) const
{
    std::vector<Key> out = {gameObject};
    for (size_t i = 0; i < out.size() && out.size() < 100000; ++i)
    {
        const Key transform = TransformOf(out[i]);
        const Stored* stored = Find(transform);
        if (!stored)
            continue;
        for (const Json* child : Elements(Field(*stored, "m_Children")))
            if (Key go = GameObjectOf(Ref(transform, *child)))
                out.push_back(go);
    }
    return out;
}

// The root counts as part of its own hierarchy.
bool Checker::InHierarchy(const Key& root, const Key& gameObject) const
{
    const std::vector<Key> all = Hierarchy(root);
    return std::find(all.begin(), all.end(), gameObject) != all.end();
}

// The key may be a component or a game object; the path reported is that of the game object.
// Findings on assets, which belong to none, carry an empty path.
void Checker::Add(const char* rule, const Key& at, const std::string& message)
{
    Json finding = {{"rule", rule}, {"file", at.file}, {"message", message}};
    const Key gameObject = GameObjectOf(at);
    finding["path"] = gameObject ? Path(gameObject) : std::string();
    m_Findings.push_back(std::move(finding));
}

// Goes through m_Classes rather than m_Objects, so objects without a readable value are tested
// too, and so are those of the built-in resource file, which Run keeps out of the other rules.
void Checker::CheckClasses()
{
    for (const auto& [key, classId] : m_Classes)
        if (std::find(std::begin(kPlayerClassIds), std::end(kPlayerClassIds), classId) == std::end(kPlayerClassIds))
            Add(kRuleClasses, key, "class " + std::to_string(classId) + " is not in the player's registry");
}

// Tests the game objects of one file. The rules up to the tags apply to prefabs in shared assets
// as well, though some parts ask for a scene; the lookups by name and the character rules come
// after the early return and run for scenes only.
void Checker::CheckUniverse(const std::string& file, bool scene)
{
    // A file without game objects gets an empty list here, so the loops below simply find nothing.
    const std::vector<Key>& gameObjects = m_GameObjects[file];
    std::map<std::string, std::vector<Key>> byScript;  // script class -> behaviours
    std::set<std::string> names;
    for (const Key& go : gameObjects)
    {
        names.insert(Name(go));
        for (const Key& component : Components(go))
            if (std::string className = ScriptClass(component); !className.empty())
                byScript[className].push_back(component);
    }
    // Returns a reference, for an unknown class to a static empty list, so that results can be
    // kept and iterated without copying.
    auto behaviours = [&](const char* className) -> const std::vector<Key>& {
        static const std::vector<Key> kNone;
        const auto found = byScript.find(className);
        return found == byScript.end() ? kNone : found->second;
    };
    // Find is dereferenced untested: this and refOf may only be given behaviours that came from
    // byScript or Script, which hold components with a readable value.
    auto field = [&](const Key& behaviour, const char* name) { return Field(*Find(behaviour), name); };
    auto refOf = [&](const Key& behaviour, const char* name) {
        const Json* value = field(behaviour, name);
        return value ? Ref(behaviour, *value) : Key{};
    };

    // Planes and ships are roots, and what has hit points or weapons has
    // its one collider on its root.
    for (const char* className : kRootClasses)
        for (const Key& behaviour : behaviours(className))
            if (Father(GameObjectOf(behaviour)))
                Add(kRuleRoots, behaviour, std::string(className) + " is not on a hierarchy root");
    // A set, because several armed scripts in one hierarchy share a root, which should be tested
    // once.
    std::set<Key> armedRoots;
    for (const char* className : kArmedClasses)
        for (const Key& behaviour : behaviours(className))
            armedRoots.insert(Root(GameObjectOf(behaviour)));
    for (const Key& root : armedRoots)
    {
        // The root needs exactly one collider, and each collider below it is a finding of its own.
        // One on the root and one on a child gives a single finding for the child; none or two on
        // the root gives one for the root.
        int onRoot = 0;
        for (const Key& go : Hierarchy(root))
            for (const Key& component : Components(go))
                if (IsCollider(Find(component)->classId))
                {
                    if (go == root)
                        ++onRoot;
                    else
                        Add(kRuleColliders, component, "a collider below a root with hit points or weapons");
                }
        if (onRoot != 1)
            Add(kRuleColliders, root, std::to_string(onRoot) + " colliders on a root with hit points or weapons");
    }

    // The player's plane.
    const std::vector<Key>& controls = behaviours("FlightInputController");
    for (const Key& behaviour : controls)
    {
        const Key plane = GameObjectOf(behaviour);
        const Stored* transform = Find(TransformOf(plane));
        const Json* rotation = transform ? Field(*transform, "m_LocalRotation") : nullptr;
        // A missing or non-numeric part counts as turned. The w part needs no test: in a unit
        // quaternion with x, y and z at 0 it is 1 or -1, and both mean no rotation. A quarter turn
        // about y has y near 0.707, far over the tolerance.
        auto turned = [&](const char* axis) {
            return !rotation->contains(axis) || !(*rotation)[axis].is_number() ||
                   std::fabs((*rotation)[axis].get<double>()) > 1e-6;
        };
        if (!rotation || turned("x") || turned("y") || turned("z"))
            Add(kRulePlayerRotation, plane, "the player's plane is turned");
        const Key button = refOf(behaviour, "fireButton");
        if (const Stored* stored = Find(button); !stored || stored->classId != kGUITexture)
            Add(kRuleFireButton, behaviour, "fireButton is not a GUI texture");
    }
    // Scene-wide needs of a flight level; a scene without flight controls skips them. Findings
    // that concern the scene as a whole are placed at the first controller.
    if (scene && !controls.empty())
    {
        for (const char* className : kFlightSingletons)
            if (behaviours(className).size() != 1)
                Add(kRuleFlightSingletons, controls.front(),
                    std::to_string(behaviours(className).size()) + " of " + className + ", not one");
        // One object with the main camera's tag and a GUI layer is enough, even if others carry
        // the tag without the layer.
        bool layered = false;
        for (const Key& go : gameObjects)
            if (const Stored* stored = Find(go); stored && (*stored->value).value("m_Tag", 0) == kMainCameraTag)
                layered = layered || bool(ComponentOfClass(go, kGUILayer));
        if (!layered)
            Add(kRuleFireButton, controls.front(), "the main camera has no GUI layer");
        const Key plane = GameObjectOf(controls.front());
        for (const Key& hud : behaviours("ScaledMenuGUI"))
        {
            const Key hidden = GameObjectOf(refOf(hud, "hiddenOnGameOver"));
            if (!hidden || InHierarchy(plane, hidden))
                Add(kRuleHiddenOnGameOver, hud, "hiddenOnGameOver is unset or on the player's plane");
        }
        for (const Key& marker : behaviours("ScreenMarkerGUI"))
        {
            if (GameObjectOf(marker) != plane)
                continue;
            // The reference must name the game object itself. A reference to its camera component
            // yields no camera here and is reported.
            const Key zoom = refOf(marker, "zoomCamera");
            const Stored* zoomObject = Find(zoom);
            const Key camera = zoom ? ComponentOfClass(zoom, kCamera) : Key{};
            // The defaults lean towards a finding: a missing "m_IsActive" counts as inactive and a
            // missing "m_Enabled" as enabled.
            if (!zoomObject || !(*zoomObject->value).value("m_IsActive", false) || !camera ||
                (*Find(camera)->value).value("m_Enabled", 1) != 0)
                Add(kRuleZoomCamera, marker, "zoomCamera must be an active object with a disabled camera");
        }
    }
    for (const Key& label : behaviours("ProximityWarningLabel"))
    {
        int points = 0;
        // Null entries do not count: a list of six with two unset gives 4 and is reported.
        for (const Json* point : Elements(field(label, "points")))
            points += bool(Ref(label, *point));
        if (points < 5)
            Add(kRuleProximityPoints, label, std::to_string(points) + " points, at least 5 are read");
    }

    // Prefabs that must carry a rigid body or an audio source.
    auto needs = [&](const char* className, const char* fieldName, int classId, const char* rule) {
        // An unset field passes, since only a prefab that is named can lack something. The
        // component must sit on the referenced object itself; one on a child does not count.
        for (const Key& behaviour : behaviours(className))
            if (const Key prefab = GameObjectOf(refOf(behaviour, fieldName)); prefab && !ComponentOfClass(prefab, classId))
                Add(rule, prefab, std::string(className) + "." + fieldName + " lacks class " + std::to_string(classId));
    };
    for (const auto& [className, fieldName] : kBodyPrefabFields)
        needs(className, fieldName, kRigidbody, kRulePrefabBodies);
    for (const auto& [className, fieldName] : kEffectPrefabFields)
        needs(className, fieldName, kAudioSource, kRuleEffectAudio);

    // Water.
    for (const Key& water : behaviours("WaterReflectionRefraction"))
    {
        const Key go = GameObjectOf(water);
        if (!Find(go) || (*Find(go)->value).value("m_Layer", 0) != kWaterLayer)
            Add(kRuleWater, water, "the water surface is not on the layer \"Water\"");
        // One suitable material among the renderer's is enough. The shader reference is resolved
        // from the material's key, because the material may lie in another file than the renderer
        // and its file ids count there.
        bool tagged = false;
        if (const Key renderer = ComponentOfClass(go, kMeshRenderer))
            for (const Json* material : Elements(Field(*Find(renderer), "m_Materials")))
                if (const Stored* m = Find(Ref(renderer, *material)); m && m->classId == kMaterial)
                    if (const Stored* shader = Find(Ref(Ref(renderer, *material), (*m->value)["m_Shader"]));
                        shader && shader->classId == kShader)
                        tagged = tagged || (*shader->value).value("m_Script", std::string()).find(kWaterModeTag) !=
                                               std::string::npos;
        if (!tagged)
            Add(kRuleWater, water, "the water's shader has no support tag");
    }
    for (const Key& tile : behaviours("WaterTileLink"))
    {
        // Both scripts must be on the tile's direct parent; a grandparent's do not count.
        const Key parent = Father(GameObjectOf(tile));
        const Key mirror = parent ? Script(parent, "MirrorReflectionRenderer") : Key{};
        const Key quality = parent ? Script(parent, "WaterQualitySelector") : Key{};
        // The test for a null quality has to come before refOf, which dereferences the behaviour.
        if (!mirror || !quality || !refOf(quality, "sharedMaterial"))
            Add(kRuleWater, tile, "the tile's parent lacks the mirror renderer or the quality selector's material");
    }

    // The vehicle.
    for (const Key& vehicle : behaviours("VehicleWheelController"))
    {
        for (const char* wheel : {"frontWheel", "rearWheel"})
        {
            // The field may name the wheel's game object or a component on it, but the wheel
            // collider must be on that same object.
            const Key go = GameObjectOf(refOf(vehicle, wheel));
            if (!go || !ComponentOfClass(go, kWheelCollider))
                Add(kRuleVehicle, vehicle, std::string(wheel) + " has no template wheel collider");
        }
        if (!refOf(vehicle, "gearShiftSound"))
            Add(kRuleVehicle, vehicle, "gearShiftSound is not set");
        if (!ComponentOfClass(GameObjectOf(vehicle), kAudioSource))
            Add(kRuleVehicle, vehicle, "the vehicle has no audio source");
        if (refOf(vehicle, "skidEffectPrefab"))
            Add(kRuleVehicle, vehicle, "skidEffectPrefab must stay empty");
    }

    // Tags that fields name.
    for (const auto& [className, fieldName] : kTagFields)
        for (const Key& behaviour : behaviours(className))
        {
            const Json* value = field(behaviour, fieldName);
            // A tag field is either a single string or a list of strings; both become one list,
            // and an absent field gives an empty one.
            std::vector<const Json*> tags = value && value->is_string() ? std::vector<const Json*>{value} : Elements(value);
            for (const Json* tag : tags)
                if (tag->is_string() && !m_Tags.contains(tag->get<std::string>()))
                    Add(kRuleTags, behaviour, std::string(fieldName) + " names the undefined tag \"" +
                                                  tag->get<std::string>() + "\"");
        }

    if (!scene)
        return;
    // Names the scripts find objects by.
    if (!behaviours("TriggerOutcomeZone").empty())
        for (const char* name : kOutcomeObjects)
            if (!names.contains(name))
                Add(kRuleNames, behaviours("TriggerOutcomeZone").front(), std::string("no object \"") + name + "\"");
    if (!behaviours("LevelSetupScript").empty())
    {
        for (const char* name : kRoundZones)
        {
            // The name and the script must be on the same object. Names may repeat, so all objects
            // are tried and one that has both is enough.
            bool zone = false;
            for (const Key& go : gameObjects)
                zone = zone || (Name(go) == name && Script(go, "LevelSetupScript"));
            if (!zone)
                Add(kRuleNames, behaviours("LevelSetupScript").front(), std::string("no round zone \"") + name + "\"");
        }
        if (!names.contains(kRoundPlayer))
            Add(kRuleNames, behaviours("LevelSetupScript").front(), std::string("no player \"") + kRoundPlayer + "\"");
    }
    for (const Key& hud : behaviours("RoundTimerHud"))
    {
        const Stored* skin = Find(refOf(hud, "skin"));
        // Stays empty when the skin is unset or cannot be found, so each required style is then
        // reported as missing.
        std::set<std::string> styles;
        if (skin)
            for (const Json* style : Elements(Field(*skin, "m_CustomStyles")))
                if (style->contains("m_Name"))
                    styles.insert((*style)["m_Name"].get<std::string>());
        for (const char* name : kRoundSkinStyles)
            if (!styles.contains(name))
                Add(kRuleNames, hud, std::string("the round skin has no style \"") + name + "\"");
    }
    for (const char* className : kSpawnedClasses)
        if (!behaviours(className).empty() && !names.contains(kSpawnPoint))
            Add(kRuleNames, behaviours(className).front(), std::string("no object \"") + kSpawnPoint + "\"");

    // Characters.
    for (const char* className : kCharacterClasses)
        for (const Key& behaviour : behaviours(className))
            if (!ComponentOfClass(GameObjectOf(behaviour), kCharacterController))
                Add(kRuleCharacters, behaviour, std::string(className) + " has no character controller beside it");
    // The character controller itself is a collider class and is exempt; other colliders count
    // anywhere in the hierarchy, not only on the object with the script.
    for (const Key& orbit : behaviours("OrbitCameraScript"))
        for (const Key& go : Hierarchy(GameObjectOf(orbit)))
            for (const Key& component : Components(go))
                if (const int classId = Find(component)->classId; IsCollider(classId) && classId != kCharacterController)
                    Add(kRuleCharacters, component, "a character with the orbit camera has another collider");
    for (const Key& control : behaviours("TouchCharacterControl"))
    {
        const Key zoom = GameObjectOf(refOf(control, "zoomCamera"));
        const Key rig = GameObjectOf(refOf(control, "cameraRig"));
        // The rig must be the direct father, so a zoom camera one level deeper is reported.
        if (!zoom || !rig || Father(zoom) != rig)
            Add(kRuleCharacters, control, "the zoom camera is not a child of the camera rig");
    }
    for (const Key& builder : behaviours("ProceduralMeshBuilder"))
    {
        const Key go = GameObjectOf(builder);
        const Stored* transform = Find(TransformOf(go));
        const Json* position = transform ? Field(*transform, "m_LocalPosition") : nullptr;
        // The object must have no father, because its local position equals its world position
        // only then. The default of 1.0 makes a missing coordinate fail the exact comparison with
        // 0.
        const bool origin = position && !Father(go) && position->value("x", 1.0) == 0.0 &&
                            position->value("y", 1.0) == 0.0 && position->value("z", 1.0) == 0.0;
        if (!origin || !ComponentOfClass(go, kMeshFilter) || !ComponentOfClass(go, kMeshRenderer))
            Add(kRuleCharacters, builder, "the skid-mark builder must sit at the origin with a filter and a renderer");
    }
}

// Files other than shared assets count as scenes, mainData included, as it holds level 0. The
// built-in resource file forms no universe, but references into it still resolve because it was
// indexed.
void Checker::Run()
{
    CheckClasses();
    for (const auto& [name, file] : m_Files)
        if (name != kResourceFileName)
            CheckUniverse(name, !name.starts_with("sharedassets"));
}

Json Checker::Report() const
{
    return {{"folder", m_Folder}, {"passed", m_Findings.empty()}, {"findings", m_Findings}};
}
}  // namespace

// Exit code 0 means no findings, 1 means findings and 2 that the folder could not be read. The
// error text is set only with 2; findings go to the output, which is also written when the check
// passes.
BuildDataResult CheckDataFolder(const std::string& dataFolder, const std::string& inspectPath)
{
    BuildDataResult result;
    Checker checker(dataFolder, inspectPath);
    if (std::optional<std::string> failure = checker.Read())
    {
        result.exitCode = 2;
        result.error = *failure;
        return result;
    }
    checker.Run();
    result.output = checker.Report().dump(1) + "\n";
    result.exitCode = checker.Failed() ? 1 : 0;
    return result;
}
