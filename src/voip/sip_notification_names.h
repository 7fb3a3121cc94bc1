// The names of the SIP bridge's notifications, for observers that need no
// more of the stack than these (sip_notifications.h describes their content).
#pragma once

inline constexpr char kSIPCallState[] = "CallState";
inline constexpr char kSIPCallMediaState[] = "CallMediaState";
inline constexpr char kSIPRegState[] = "RegState";
inline constexpr char kSIPMwiInfo[] = "MWIInfo";  // never posted
