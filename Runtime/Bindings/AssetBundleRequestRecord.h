#pragma once
// The native record behind a managed AssetBundleCreateRequest: the created
// bundle's instance id (0 until it exists) and whether the bundle's
// compatibility is still to be checked.
#include <cstdint>

struct AssetBundleCreateRequestRecord
{
    int32_t assetBundleInstanceId = 0;
    uint8_t checkCompatibility = 1;
};
