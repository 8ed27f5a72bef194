/*
 * Collects the graphs of pushed packages in a handle and turns the chosen outputs into one block
 * of linked bytes. A push parses a package, renumbers identifiers that collide and stores each
 * output beside the index of its graph's inputs. Shuffled outputs, constants and the selection are
 * only recorded, by identifier, so what they refer to must have been pushed before. Linking
 * resolves them: it copies a generator into each of an output's four channels, gathers the inputs
 * of the graphs it touched and serialises the result into a buffer the handle owns.
 */
#include "Kits/ProcTex/ProcTexBytes.h"
#include "Kits/ProcTex/ProcTexInternal.h"

#include <algorithm>
#include <map>
#include <set>

using namespace proctex;

struct ProcTexLinkerContext
{
    ProcTexUidCallback uidCallback = nullptr;
};

namespace
{
struct HandleOutput
{
    ProcTexOutputDef def;  // drivenBy already renumbered
    // Index into graphInputs, by which linking finds the inputs that go with this output.
    size_t graph = 0;
};
// Names its sources by identifier; their generators are looked up at each link.
struct ShuffledOutput
{
    uint32_t uid = 0;
    uint32_t format = 0;
    ProcTexShuffle shuffle;
};
}  // namespace

// Linking reads this state and replaces only the linked buffer, so a handle can be changed and
// linked again.
struct ProcTexLinkerHandle
{
    // Not owned. Report reads it, so the context must outlive any push that renumbers.
    ProcTexLinkerContext* context = nullptr;
    std::vector<std::vector<ProcTexInputDef>> graphInputs;  // per pushed graph
    // Ordered by identifier, which lets NextOutputUid take the last key as the largest.
    std::map<uint32_t, HandleOutput> outputs;
    std::vector<ShuffledOutput> shuffled;
    std::map<uint32_t, LinkedConstant> constants;
    std::set<uint32_t> inputUids;
    std::vector<uint32_t> selection;
    std::vector<uint8_t> linked;

    // Pushed and shuffled outputs share one number space, so both are searched: outputs 4 and 9
    // with a shuffled 10 give 11, and an empty handle gives 1.
    uint32_t NextOutputUid() const
    {
        uint32_t top = outputs.empty() ? 0 : outputs.rbegin()->first;
        for (const ShuffledOutput& s : shuffled)
            top = std::max(top, s.uid);
        return top + 1;
    }
    bool HasOutput(uint32_t uid) const
    {
        return outputs.count(uid) || std::any_of(shuffled.begin(), shuffled.end(), [&](const ShuffledOutput& s) { return s.uid == uid; });
    }
    void Report(uint32_t kind, uint32_t oldUid, uint32_t newUid) const
    {
        if (context->uidCallback)
            context->uidCallback(kind, oldUid, newUid);
    }
};

int procTexLinkerContextInit(ProcTexLinkerContext** outContext, uint32_t apiVersion, uint32_t /*options*/)
{
    if (!outContext)
        return kProcTexErrorBadArgument;
    *outContext = nullptr;
    // The out pointer is already null here, so a refused version leaves the caller no stale
    // context.
    if (apiVersion != kProcTexApiVersion)
        return kProcTexErrorBadVersion;
    *outContext = new ProcTexLinkerContext;
    return kProcTexOk;
}

int procTexLinkerContextSetCallback(ProcTexLinkerContext* context, uint32_t kind, ProcTexUidCallback callback)
{
    // Kinds 0 and 1 are what the callback is told, not slots to register in, so they are refused.
    // A null callback turns reporting off.
    if (!context || kind != kProcTexUidCallbacks)
        return kProcTexErrorBadArgument;
    context->uidCallback = callback;
    return kProcTexOk;
}

int procTexLinkerContextRelease(ProcTexLinkerContext* context)
{
    delete context;
    return kProcTexOk;
}

int procTexLinkerHandleInit(ProcTexLinkerHandle** outHandle, ProcTexLinkerContext* context)
{
    if (!outHandle || !context)
        return kProcTexErrorBadArgument;
    *outHandle = new ProcTexLinkerHandle;
    (*outHandle)->context = context;
    return kProcTexOk;
}

int procTexLinkerHandleRelease(ProcTexLinkerHandle* handle)
{
    delete handle;
    return kProcTexOk;
}

int substanceLinkerHandlePushAssemblyMemory(ProcTexLinkerHandle* handle, const void* bytes, size_t byteCount)
{
    if (!handle || !bytes)
        return kProcTexErrorBadArgument;
    ProcTexPackageDef package;
    // Parsed into a local first, so a malformed package leaves the handle as it was.
    if (int error = ProcTexReadPackage(static_cast<const uint8_t*>(bytes), byteCount, package))
        return error;

    // Renumber what collides with earlier pushes, outputs first, then inputs,
    // each in package order.
    std::map<uint32_t, uint32_t> inputRenames;
    // Both counters start past what the handle held before this push and advance once per renamed
    // entry: with outputs 3 and 7 held, a pushed 3 becomes 8.
    uint32_t nextOutput = handle->NextOutputUid();
    uint32_t nextInput = handle->inputUids.empty() ? 1 : *handle->inputUids.rbegin() + 1;
    for (ProcTexGraphDef& graph : package.graphs)
        for (ProcTexOutputDef& output : graph.outputs)
            if (handle->HasOutput(output.uid))
            {
                handle->Report(kProcTexOutputUidChanged, output.uid, nextOutput);
                output.uid = nextOutput++;
            }
    for (ProcTexGraphDef& graph : package.graphs)
        for (ProcTexInputDef& input : graph.inputs)
            if (handle->inputUids.count(input.uid))
            {
                handle->Report(kProcTexInputUidChanged, input.uid, nextInput);
                // Drivers still carry the package's own numbers, so the old one is kept as the key
                // for rewriting them below.
                inputRenames[input.uid] = nextInput;
                input.uid = nextInput++;
            }
    for (ProcTexGraphDef& graph : package.graphs)
    {
        // Taken before the push_back below, so it is the slot this graph's inputs will occupy.
        size_t graphIndex = handle->graphInputs.size();
        for (ProcTexOutputDef& output : graph.outputs)
        {
            // Without this, a driver whose input was renamed would point at the earlier push's
            // input with the old number. It must precede the store, which copies the definition.
            for (uint32_t& uid : output.drivenBy)
                if (auto it = inputRenames.find(uid); it != inputRenames.end())
                    uid = it->second;
            handle->outputs[output.uid] = HandleOutput{output, graphIndex};
        }
        // Has to run before the move below, which gives the graph's inputs away.
        for (const ProcTexInputDef& input : graph.inputs)
            handle->inputUids.insert(input.uid);
        handle->graphInputs.push_back(std::move(graph.inputs));
    }
    return kProcTexOk;
}

int procTexLinkerHandleCreateShuffledOutput(ProcTexLinkerHandle* handle, uint32_t* outUid, uint32_t format, uint32_t /*reserved*/,
                                            uint32_t /*version*/, const ProcTexShuffle& shuffle)
{
    if (!handle || !outUid)
        return kProcTexErrorBadArgument;
    if (format != kProcTexFormatRGBA8 && format != kProcTexFormatPVRTC4)
        return kProcTexErrorBadArgument;
    // Sources must be pushed outputs, not other shuffled ones; linking relies on that when it
    // looks each one up with at().
    for (const ProcTexChannelSource& source : shuffle.channels)
    {
        if (!handle->outputs.count(source.outputUid))
            return kProcTexErrorUnknownOutput;
        if (source.channel > 3)
            return kProcTexErrorBadArgument;
    }
    ShuffledOutput made{handle->NextOutputUid(), format, shuffle};
    handle->shuffled.push_back(made);
    *outUid = made.uid;
    return kProcTexOk;
}

int procTexLinkerHandleSetConstantInput(ProcTexLinkerHandle* handle, uint32_t inputUid, const int32_t value[4])
{
    if (!handle || !value)
        return kProcTexErrorBadArgument;
    if (!handle->inputUids.count(inputUid))
        return kProcTexErrorUnknownInput;
    LinkedConstant constant{inputUid, {value[0], value[1], value[2], value[3]}};
    handle->constants[inputUid] = constant;
    return kProcTexOk;
}

int substanceLinkerHandleSelectOutputs(ProcTexLinkerHandle* handle, uint32_t mode, uint32_t outputUid)
{
    if (!handle)
        return kProcTexErrorBadArgument;
    if (mode == kProcTexSelectClear)
    {
        // Clearing takes no identifier; a nonzero one is refused and the selection is kept.
        if (outputUid != 0)
            return kProcTexErrorBadArgument;
        handle->selection.clear();
        return kProcTexOk;
    }
    if (mode != kProcTexSelectOne)
        return kProcTexErrorBadArgument;
    // A shuffled output cannot be selected by itself; it comes along with the output that feeds
    // its red channel.
    if (!handle->outputs.count(outputUid))
        return kProcTexErrorUnknownOutput;
    if (std::find(handle->selection.begin(), handle->selection.end(), outputUid) == handle->selection.end())
        handle->selection.push_back(outputUid);
    return kProcTexOk;
}

int substanceLinkerHandleLink(ProcTexLinkerHandle* handle, const uint8_t** outData, size_t* outByteCount)
{
    if (!handle || !outData || !outByteCount)
        return kProcTexErrorBadArgument;
    *outData = nullptr;
    *outByteCount = 0;
    if (handle->outputs.empty())
        return kProcTexErrorNothingSelected;
    // With nothing selected, every output of the pushed graphs is linked.
    std::vector<uint32_t> selection = handle->selection;
    // Fills only the local copy, in ascending identifier order, so the handle's own selection
    // stays empty and a later link also covers outputs pushed in between.
    if (selection.empty())
        for (const auto& entry : handle->outputs)
            selection.push_back(entry.first);

    LinkedData data;
    std::set<size_t> graphs;
    // Also notes the source's graph, so a graph used only by one shuffled channel still brings its
    // inputs.
    auto channelFrom = [&](uint32_t sourceUid, uint32_t channel, float start, float end) {
        const HandleOutput& source = handle->outputs.at(sourceUid);
        graphs.insert(source.graph);
        return LinkedChannel{source.def, channel, start, end};
    };
    // A selected output brings itself and every shuffled output made from
    // its red channel.
    std::set<uint32_t> taken;
    for (uint32_t uid : selection)
    {
        if (taken.insert(uid).second)
        {
            LinkedOutput plain;
            plain.uid = uid;
            for (uint32_t c = 0; c < 4; ++c)
                plain.channels[c] = channelFrom(uid, c, 0.0f, 1.0f);
            data.outputs.push_back(plain);
        }
        for (const ShuffledOutput& s : handle->shuffled)
        {
            // The source is tested first, so only a match is marked as taken. With red from 3 and
            // alpha from 5, selecting 3 emits this output, while selecting 5 alone does not.
            if (s.shuffle.channels[0].outputUid != uid || !taken.insert(s.uid).second)
                continue;
            LinkedOutput made;
            made.uid = s.uid;
            made.format = s.format;
            made.useRanges = s.shuffle.useRanges;
            for (uint32_t c = 0; c < 4; ++c)
            {
                const ProcTexChannelSource& src = s.shuffle.channels[c];
                made.channels[c] = channelFrom(src.outputUid, src.channel, src.rangeStart, src.rangeEnd);
            }
            data.outputs.push_back(made);
        }
    }
    // Each graph used contributes all its inputs, in push order, whether or not a linked output is
    // driven by them. Fixing the first of three inputs as a constant leaves two in the input list,
    // each one index lower.
    for (size_t graph : graphs)
        for (const ProcTexInputDef& input : handle->graphInputs[graph])
        {
            if (auto it = handle->constants.find(input.uid); it != handle->constants.end())
                data.constants.push_back(it->second);
            else
                data.inputs.push_back(input);
        }
    handle->linked = WriteLinkedData(data);
    *outData = handle->linked.data();
    *outByteCount = handle->linked.size();
    return kProcTexOk;
}
