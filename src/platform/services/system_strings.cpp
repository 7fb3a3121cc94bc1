/*
 * Maps the platform's English interface keys to their Chinese texts through one lookup table that
 * every call shares. localizedSystemString is the only way in: it looks the key up and returns the
 * text. When the table has no entry it returns the key unchanged, so labels the user made and
 * unknown keys pass through as they are. Keys match exactly, with case, spaces and punctuation
 * counted.
 */
#include "platform/services/system_strings.h"

#include <string_view>
#include <unordered_map>

namespace pv {

namespace {

// A function-local static is built once, on the first call, and C++ makes that first construction
// thread-safe; later calls only read it. Keys and values are string_views over string literals,
// which last for the whole program, so the views never dangle.
const std::unordered_map<std::string_view, std::string_view>& table() {
    static const std::unordered_map<std::string_view, std::string_view> texts{
        // Bars, switches and the message composer.
        {"Done", "完成"},
        {"Cancel", "取消"},
        {"Edit", "编辑"},
        {"Save", "存储"},
        {"Undo", "撤销"},
        {"Redo", "重做"},
        {"Back", "返回"},
        {"Delete", "删除"},
        {"OK", "好"},
        {"ON", "开"},
        {"OFF", "关"},
        {"New Message", "新信息"},
        {"Send", "发送"},
        {"To:", "收件人:"},
        {"Message Not Sent", "信息未发送"},
        {"The program that sends text messages on this computer did not take the message. It is still here, to be changed and sent again.",
         "这台电脑上发送短信的程序没有接收这条信息。信息仍保留在这里，可以修改后再发送。"},
        // The address book's screens.
        {"New Contact", "新联系人"},
        {"All Contacts", "所有联系人"},
        {"No Name", "无姓名"},
        {"Label", "标签"},
        {"Custom Label", "自定标签"},
        {"Contact Not Saved", "无法存储联系人"},
        {"Contact Not Deleted", "无法删除联系人"},
        {"The address book could not be opened.", "无法打开通讯录。"},
        {"Another program is using the address book. Try again when it is done.",
         "另一个程序正在使用通讯录，请等它用完后再试。"},
        {"The address book's file or folder cannot be written.", "通讯录的文件或文件夹无法写入。"},
        {"The address book's file is damaged.", "通讯录文件已损坏。"},
        {"The address book's file is not an address book.", "通讯录文件的格式无法识别。"},
        {"The disk is full.", "磁盘已满，通讯录无法写入。"},
        {"The contact was deleted; the change could not be stored.", "该联系人已被删除，修改未能存储。"},
        {"The address book could not be written.", "通讯录无法写入。"},
        {"add phone", "添加电话"},
        {"add email", "添加电子邮件"},
        {"add URL", "添加 URL"},
        {"add new address", "添加新地址"},
        {"add instant message", "添加即时信息"},
        {"add related name", "添加关联人"},
        {"add date", "添加日期"},
        // Its properties.
        {"First", "名字"},
        {"Last", "姓氏"},
        {"Middle", "中间名"},
        {"Prefix", "前缀"},
        {"Suffix", "后缀"},
        {"Nickname", "昵称"},
        {"Phonetic First Name", "名字拼音"},
        {"Phonetic Last Name", "姓氏拼音"},
        {"Phonetic Middle Name", "中间名拼音"},
        {"Company", "公司"},
        {"Job Title", "职务"},
        {"Department", "部门"},
        {"Notes", "备忘录"},
        {"Birthday", "生日"},
        {"Creation Date", "创建日期"},
        {"Modification Date", "修改日期"},
        {"Email", "电子邮件"},
        {"Phone", "电话"},
        {"Address", "地址"},
        {"Date", "日期"},
        {"Kind", "类型"},
        {"Instant Message", "即时信息"},
        {"URL", "URL"},
        {"Related Name", "关联人"},
        {"Name", "名称"},
        {"Street", "街道"},
        {"City", "城市"},
        {"State", "省/市"},
        {"ZIP", "邮政编码"},
        {"Country", "国家或地区"},
        {"Service", "服务"},
        {"User Name", "用户名"},
        // Its labels of values.
        {"work", "工作"},
        {"home", "住宅"},
        {"other", "其他"},
        {"mobile", "手机"},
        {"iPhone", "iPhone"},
        {"main", "主要"},
        {"home fax", "住宅传真"},
        {"work fax", "工作传真"},
        {"pager", "传呼"},
        {"home page", "主页"},
        {"anniversary", "周年纪念日"},
        {"mother", "母亲"},
        {"father", "父亲"},
        {"parent", "父母"},
        {"sister", "姐妹"},
        {"brother", "兄弟"},
        {"child", "子女"},
        {"friend", "朋友"},
        {"spouse", "配偶"},
        {"partner", "伴侣"},
        {"assistant", "助理"},
        {"manager", "上司"},
    };
    return texts;
}

}  // namespace

// The std::string key converts to a string_view for find, so the lookup makes no copy of the key.
// The match is exact: "work" finds its text, while "Work", "work " or an empty key miss.
std::string localizedSystemString(const std::string& key) {
    const auto& texts = table();
    const auto it = texts.find(key);
    // On a hit the stored view is copied into a new string. On a miss the caller's key comes back
    // as it was: "friend" is translated, but a user's own label "best friend" is returned
    // unchanged.
    return it == texts.end() ? key : std::string(it->second);
}

}  // namespace pv
