#pragma once
// The procedural-texture kit: packages of graphs, a linker that turns the
// outputs a caller needs into linked data, and a handle that reads linked
// data back, takes input values and generates images.
//
// Every operation returns 0 on success and a ProcTexError otherwise. Package
// and linked-data bytes are outside input: every count and size is checked
// against the byte count given, and a short or malformed block is answered
// with kProcTexErrorBadData.
#include <cstddef>
#include <cstdint>

enum ProcTexError : int
{
    kProcTexOk = 0,
    kProcTexErrorBadArgument = 1,
    kProcTexErrorBadVersion = 2,
    kProcTexErrorBadData = 3,
    kProcTexErrorUnknownOutput = 4,
    kProcTexErrorUnknownInput = 5,
    kProcTexErrorNothingSelected = 6,
    kProcTexErrorOutOfRange = 7,
    kProcTexErrorNoMemory = 8,
};

/// The only API version the linker context accepts.
constexpr uint32_t kProcTexApiVersion = 0x10001;

/// Callback kinds: identifier changes of outputs (0) and inputs (1) made by
/// the linker; kUidCallbacks is the registration slot that receives both.
enum ProcTexCallbackKind : uint32_t
{
    kProcTexOutputUidChanged = 0,
    kProcTexInputUidChanged = 1,
    kProcTexUidCallbacks = 4,
};
using ProcTexUidCallback = void (*)(uint32_t kind, uint32_t oldUid, uint32_t newUid);

/// Kit pixel formats of generated images.
enum ProcTexFormat : uint32_t
{
    kProcTexFormatRGBA8 = 0,
    kProcTexFormatPVRTC4 = 7,
};

/// Value kinds of inputs: 0..3 one to four floats, 4 an integer, 8..10 two to
/// four integers, 5 an image; 6 and 7 carry no numeric components.
uint32_t ProcTexValueComponentCount(uint32_t kind);

/// Selection modes of substanceLinkerHandleSelectOutputs.
enum ProcTexSelectMode : uint32_t
{
    kProcTexSelectOne = 1,
    kProcTexSelectClear = 2,
};

/// One destination channel of a shuffled output: a channel of an existing
/// output, mapped from [0, 1] onto [rangeStart, rangeEnd] when the
/// description's range flag is set.
struct ProcTexChannelSource
{
    uint32_t outputUid = 0;
    uint32_t channel = 0;  // 0 R, 1 G, 2 B, 3 A
    float rangeStart = 0.0f;
    float rangeEnd = 1.0f;
};
struct ProcTexShuffle
{
    ProcTexChannelSource channels[4];
    uint32_t useRanges = 0;
};

/// What an input query answers; the identifier comes first.
struct ProcTexInputDesc
{
    uint32_t uid = 0;
    uint32_t kind = 0;
    float defaultValue[4] = {0, 0, 0, 0};
};

struct ProcTexLinkerContext;
struct ProcTexLinkerHandle;
struct ProcTexEngine;
struct ProcTexHandle;

// Linker.
int procTexLinkerContextInit(ProcTexLinkerContext** outContext, uint32_t apiVersion, uint32_t options);
int procTexLinkerContextSetCallback(ProcTexLinkerContext* context, uint32_t kind, ProcTexUidCallback callback);
int procTexLinkerContextRelease(ProcTexLinkerContext* context);
int procTexLinkerHandleInit(ProcTexLinkerHandle** outHandle, ProcTexLinkerContext* context);
int procTexLinkerHandleRelease(ProcTexLinkerHandle* handle);
/// Makes the graphs of a package available to the handle. Identifiers that an
/// earlier push already uses are renumbered (one past the largest identifier
/// in the handle, in package order) and reported through the callbacks.
int substanceLinkerHandlePushAssemblyMemory(ProcTexLinkerHandle* handle, const void* bytes, size_t byteCount);
/// A new output composed of four channels of existing outputs.
int procTexLinkerHandleCreateShuffledOutput(ProcTexLinkerHandle* handle, uint32_t* outUid, uint32_t format, uint32_t reserved,
                                            uint32_t version, const ProcTexShuffle& shuffle);
/// Fixes an input's value in the linked data; the input no longer appears in it.
int procTexLinkerHandleSetConstantInput(ProcTexLinkerHandle* handle, uint32_t inputUid, const int32_t value[4]);
int substanceLinkerHandleSelectOutputs(ProcTexLinkerHandle* handle, uint32_t mode, uint32_t outputUid);
/// The linked data of the selection (of every output when none is selected);
/// it stays owned by the handle until the
/// handle is released or linked again.
int substanceLinkerHandleLink(ProcTexLinkerHandle* handle, const uint8_t** outData, size_t* outByteCount);

// Engine and handles.
int procTexEngineInit(ProcTexEngine** outEngine);
int procTexEngineRelease(ProcTexEngine* engine);
/// Opens a handle on linked data. The handle reads the data while it is open;
/// byteCount bounds every read (0 is refused).
int substanceHandleInit(ProcTexHandle** outHandle, ProcTexEngine* engine, const uint8_t* data, size_t byteCount, uint32_t options);
int procTexHandleRelease(ProcTexHandle* handle);
/// Fails with kProcTexErrorOutOfRange for an index past the last input.
int procTexHandleGetInputDesc(const ProcTexHandle* handle, uint32_t index, ProcTexInputDesc* outDesc);
int procTexHandleSetInputValue(ProcTexHandle* handle, uint32_t index, const float value[4]);
uint32_t procTexHandleOutputCount(const ProcTexHandle* handle);
/// Output identifier and format at an index.
int procTexHandleGetOutput(const ProcTexHandle* handle, uint32_t index, uint32_t* outUid, uint32_t* outFormat);
/// Byte size of a generated image of the output's format: levels of
/// max(w >> l, 1) x max(h >> l, 1) pixels, PVRTC levels at least 8 x 8.
size_t procTexImageByteCount(uint32_t format, uint32_t width, uint32_t height, uint32_t mipCount);
/// Generates an output's image, level after level, into outPixels
/// (procTexImageByteCount bytes). mipCount 0 means the full chain.
int procTexHandleRender(const ProcTexHandle* handle, uint32_t outputUid, uint32_t width, uint32_t height, uint32_t mipCount,
                        uint8_t* outPixels, size_t byteCount);
