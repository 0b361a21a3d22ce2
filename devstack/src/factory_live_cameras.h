// The factory's cameras as the stack serves them: eight channels of one device.
#pragma once

namespace velmo::devstack {

inline constexpr const char* kDeviceSerial = "F90871234";

struct FactoryCameraSpec {
    int number;
    const char* title;
    const char* status;
    const char* encryption;
};

inline constexpr FactoryCameraSpec kCameras[] = {
    {1, "板件开料区", "online", "none"}, {2, "封边线", "online", "encrypted"},
    {3, "五金装配区", "online", "none"}, {4, "喷涂车间", "online", "none"},
    {5, "成品仓储", "offline", "none"},  {6, "质检中心", "online", "none"},
    {7, "包装发运", "online", "none"},   {8, "展厅样板间", "online", "none"}};

}  // namespace velmo::devstack
