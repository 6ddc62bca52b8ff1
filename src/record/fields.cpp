#include "record/fields.h"

#define TEXT(member) #member, offsetof(UserRecord, member), sizeof(UserRecord::member)

// clang-format off
const TextField SearchedFields[13] = {
    {TEXT(Name)},     {TEXT(Alias)},    {TEXT(Country)},  {TEXT(State)},      {TEXT(City)},
    {TEXT(Company)},  {TEXT(Address1)}, {TEXT(Address2)}, {TEXT(Address3)},   {TEXT(Comment)},
    {TEXT(VoicePhone)}, {TEXT(DataPhone)}, {TEXT(FaxPhone)},
};
// clang-format on

#undef TEXT

static_assert(sizeof(UserRecord::Comment) == LongestTextField);

const UserFlagName UserFlagNames[21] = {
    {"Deleted", "Deleted", "Deleted"},
    {"ANSI", "ANSI", "ANSI"},
    {"Screen Pause", "Screen Pause", "Screen Pause"},
    {"Clear Screen", "Clear Screen", "Screen Clear"},
    {"Hotkeys", "Hotkeys", "Hotkeys"},
    {"No IBM Char.", "No IBM Characters", "No IBM Characters"},
    {"Full Screen Editor", "Full Screen Editor", "Full Screen Editor"},
    {"No Kill", "No Kill", "No Kill"},
    {"Ignore D/Load Hours", "Ignore Download Hours", "Ignore Download Hours"},
    {"Attention Music", "Attention Music", "Attention Music"},
    {"No Top Statistics", "No Top Statistics", "No Top Statistics"},
    {"Hidden", "Hidden", "Hidden"},
    {"Quiet?", "Quiet??", "Quiet"},
    {"Avatar", "Avatar", "Avatar"},
    {"Avatar+", "Avatar +", "Avatar +"},
    {"Guest", "Guest", "Guest"},
    {"Page Priority", "Page Priority", "Page Priority"},
    {"Local Only", "Local Login Only", "Local Login Only"},
    {"Multi Logon", "Allow Multiple Login", "Allow Multiple Login"},
    {"Free Time In Chat", "Freeze Timer In Chat", "Freeze Chat Timer"},
    {"No RIP", "Disable RIP", "Disable RIP"},
};
