<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Form</name>
    <message>
        <source>Form</source>
        <translation>修改配置</translation>
    </message>
    <message>
        <source>修改配置</source>
        <translation>修改配置</translation>
    </message>
    <message>
        <source>确   定</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>取   消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already the address of %2.</source>
        <translation>%1 已经是 %2 的地址。</translation>
    </message>
    <message>
        <source>Check the new settings</source>
        <translation>请检查新设置</translation>
    </message>
    <message>
        <source>With these settings the device would likely be cut off from its network:</source>
        <translation>使用这些设置，设备很可能会与网络断开：</translation>
    </message>
    <message>
        <source>Send them anyway?</source>
        <translation>仍然发送吗？</translation>
    </message>
    <message>
        <source>Send anyway</source>
        <translation>仍然发送</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>修改配置</source>
        <translation>修改配置</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>加载</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>尾页</source>
        <translation>尾页</translation>
    </message>
    <message>
        <source> 第%1/%2页</source>
        <translation> 第%1/%2页</translation>
    </message>
    <message>
        <source>每页行数</source>
        <translation>每页行数</translation>
    </message>
    <message>
        <source>索引</source>
        <translation>索引</translation>
    </message>
    <message>
        <source>版本号</source>
        <translation>版本号</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英文</translation>
    </message>
    <message numerus="yes">
        <source>%n loaded from a file</source>
        <translation>
            <numerusform>%n 行从文件加载</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n no longer answering</source>
        <translation>
            <numerusform>%n 台已不再应答</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with a MAC that names no single device</source>
        <translation>
            <numerusform>%n 台的 MAC 不指向单一设备</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n selected row(s) left out: </source>
        <translation>
            <numerusform>已选中的 %n 行未纳入：</numerusform>
        </translation>
    </message>
    <message>
        <source>Assign addresses…</source>
        <translation>分配地址…</translation>
    </message>
    <message>
        <source>Reboot…</source>
        <translation>重启…</translation>
    </message>
    <message>
        <source>Open web page</source>
        <translation>打开网页</translation>
    </message>
    <message>
        <source>Adapters…</source>
        <translation>网卡…</translation>
    </message>
    <message>
        <source>Refresh the list</source>
        <translation>刷新列表</translation>
    </message>
    <message>
        <source>First page</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>Previous page</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>Next page</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>Last page</source>
        <translation>尾页</translation>
    </message>
    <message>
        <source>Stop discovery</source>
        <translation>停止发现</translation>
    </message>
    <message>
        <source>Start discovery</source>
        <translation>开始发现</translation>
    </message>
    <message>
        <source>Could not open %1 in a web browser.</source>
        <translation>无法在网页浏览器中打开 %1。</translation>
    </message>
    <message>
        <source>History…</source>
        <translation>历史…</translation>
    </message>
    <message>
        <source>Changes…</source>
        <translation>变更…</translation>
    </message>
    <message>
        <source>Keep history</source>
        <translation>保留历史记录</translation>
    </message>
</context>
<context>
    <name>jsonfile</name>
    <message>
        <source>保存为</source>
        <translation>保存为</translation>
    </message>
    <message>
        <source>加载</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>The device list was not saved to %1: %2.</source>
        <translation>设备列表未保存到 %1：%2。</translation>
    </message>
    <message>
        <source>%1 was not loaded: %2.</source>
        <translation>%1 未加载：%2。</translation>
    </message>
    <message numerus="yes">
        <source>Saved %n row(s) to %1.</source>
        <translation>
            <numerusform>已将 %n 行保存到 %1。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Loaded %n row(s) from %1.</source>
        <translation>
            <numerusform>已从 %1 加载 %n 行。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>password</name>
    <message>
        <source>你的用户名或密码错误，请重试</source>
        <translation>你的用户名或密码错误，请重试</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>ConfigCheck</name>
    <message>
        <source>The netmask %1 is not contiguous: its one bits do not all come first.</source>
        <translation>子网掩码 %1 不连续：其中的 1 位没有全部排在前面。</translation>
    </message>
    <message>
        <source>%1 is not a usable host address.</source>
        <translation>%1 不是可用的主机地址。</translation>
    </message>
    <message>
        <source>%1 is the network address of the subnet %2, not a host address.</source>
        <translation>%1 是子网 %2 的网络地址，不是主机地址。</translation>
    </message>
    <message>
        <source>%1 is the broadcast address of the subnet %2, not a host address.</source>
        <translation>%1 是子网 %2 的广播地址，不是主机地址。</translation>
    </message>
    <message>
        <source>The gateway %1 is outside the subnet %2.</source>
        <translation>网关 %1 不在子网 %2 之内。</translation>
    </message>
    <message>
        <source>The netmask 0.0.0.0 puts every address in the device&apos;s own subnet.</source>
        <translation>子网掩码 0.0.0.0 会把所有地址都归入设备自己的子网。</translation>
    </message>
    <message>
        <source>The gateway %1 is the device&apos;s own new address.</source>
        <translation>网关 %1 就是设备自己的新地址。</translation>
    </message>
    <message>
        <source>%1 is this computer&apos;s own address on the adapter that reaches the device.</source>
        <translation>%1 是本机在连接该设备的网卡上的地址。</translation>
    </message>
</context>
<context>
    <name>ConfigFlow</name>
    <message>
        <source>This device reports the MAC address %1, which does not name a single device; it cannot be configured, rebooted or restored.</source>
        <translation>此设备报告的 MAC 地址 %1 不指向单一设备；不能配置、重启或恢复出厂设置。</translation>
    </message>
    <message>
        <source>This row was loaded from a file and is not a live device. A device is configured from its own row in the list of devices that answer.</source>
        <translation>此行是从文件加载的，不是在线设备。请在应答设备的列表中，从设备自己的行进行配置。</translation>
    </message>
</context>
<context>
    <name>DeviceList</name>
    <message>
        <source>it cannot be opened (%1)</source>
        <translation>无法打开（%1）</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>无法读取（%1）</translation>
    </message>
    <message>
        <source>it is larger than %1 MiB</source>
        <translation>大于 %1 MiB</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>it is not a device list (not JSON: %1 at byte %2)</source>
        <translation>不是设备列表（不是 JSON：第 %2 字节处 %1）</translation>
    </message>
    <message>
        <source>it is not a device list (no list of rows)</source>
        <translation>不是设备列表（没有行的列表）</translation>
    </message>
    <message>
        <source>it is not a device list (row %1 gives the key %2 twice)</source>
        <translation>不是设备列表（第 %1 行两次给出键 %2）</translation>
    </message>
    <message>
        <source>it cannot be created (%1)</source>
        <translation>无法创建（%1）</translation>
    </message>
    <message>
        <source>it could not be written (%1)</source>
        <translation>无法写入（%1）</translation>
    </message>
</context>
<context>
    <name>listdata</name>
</context>
<context>
    <name>CommandText</name>
    <message>
        <source>IP address %1</source>
        <translation>IP 地址 %1</translation>
    </message>
    <message>
        <source>netmask %1</source>
        <translation>子网掩码 %1</translation>
    </message>
    <message>
        <source>gateway %1</source>
        <translation>网关 %1</translation>
    </message>
    <message>
        <source>name %1</source>
        <translation>名称 %1</translation>
    </message>
    <message>
        <source>%1 / %2 / %3, name &apos;%4&apos;</source>
        <translation>%1 / %2 / %3，名称“%4”</translation>
    </message>
    <message>
        <source>Set %1 on %2</source>
        <translation>在 %2 上设置 %1</translation>
    </message>
    <message>
        <source>Reboot %1</source>
        <translation>重启 %1</translation>
    </message>
    <message>
        <source>Restore the factory settings of %1</source>
        <translation>恢复 %1 的出厂设置</translation>
    </message>
    <message>
        <source>%1: waiting for the device…</source>
        <translation>%1：正在等待设备…</translation>
    </message>
    <message>
        <source>did not confirm within %1 s</source>
        <translation>%1 秒内未确认</translation>
    </message>
    <message>
        <source>answered, but with other values (sent → answered): %1</source>
        <translation>已应答，但数值不同（发送 → 应答）：%1</translation>
    </message>
    <message>
        <source>went silent and answers again</source>
        <translation>曾停止应答，现已重新应答</translation>
    </message>
    <message>
        <source>now answers with %1</source>
        <translation>现在应答为 %1</translation>
    </message>
    <message>
        <source>now answers with the new settings</source>
        <translation>现在以新设置应答</translation>
    </message>
    <message>
        <source>took the new settings, then went back to %1</source>
        <translation>曾采用新设置，之后又恢复为 %1</translation>
    </message>
    <message>
        <source>replaced by a later command</source>
        <translation>已被后来的命令取代</translation>
    </message>
    <message>
        <source>not confirmed: two devices answer as %1</source>
        <translation>未确认：有两台设备以 %1 应答</translation>
    </message>
    <message>
        <source>answers as before (%1): it may already have had its factory settings, or it did not act</source>
        <translation>应答与之前相同（%1）：它可能原本就是出厂设置，也可能没有执行</translation>
    </message>
    <message>
        <source>%1: nothing sent, the device already has these settings</source>
        <translation>%1：未发送，设备已是这些设置</translation>
    </message>
    <message>
        <source>not confirmed: discovery stopped on that adapter</source>
        <translation>未确认：该网卡上的发现已停止</translation>
    </message>
</context>
<context>
    <name>DeviceTable</name>
    <message>
        <source>Address also used by %1</source>
        <translation>此地址也被 %1 使用</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 及另外 %2 个</translation>
    </message>
    <message>
        <source>Address also used by %1 on %2</source>
        <translation>此地址在 %2 上也被 %1 使用</translation>
    </message>
    <message>
        <source>Two devices answer as %1: their replies alternate between two sets of values.</source>
        <translation>有两台设备以 %1 应答：它们的回复在两组数值之间交替。</translation>
    </message>
    <message>
        <source>Address of this computer on %1: the device and this computer answer with the same address</source>
        <translation>本机在 %1 上的地址：该设备与本机使用相同的地址</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message numerus="yes">
        <source>%n address conflict(s): several devices answer with the same IP address (marked in the IP column).</source>
        <translation>
            <numerusform>%n 处地址冲突：多台设备以相同的 IP 地址应答（已在 IP 列中标出）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n address conflict(s) left (marked in the IP column).</source>
        <translation>
            <numerusform>仍有 %n 处地址冲突（已在 IP 列中标出）。</numerusform>
        </translation>
    </message>
    <message>
        <source>Address conflicts resolved: no two devices answer with the same IP address.</source>
        <translation>地址冲突已解决：没有两台设备以相同的 IP 地址应答。</translation>
    </message>
    <message>
        <source>Show the batch dialog and its report</source>
        <translation>显示批量对话框及其报告</translation>
    </message>
    <message numerus="yes">
        <source>Discovery stopped on %1: %n device(s) left the list.</source>
        <translation>
            <numerusform>%1 上的发现已停止：%n 台设备已从列表中移除。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ChangePlan</name>
    <message>
        <source>%1 (row %2)</source>
        <translation>%1（第 %2 行）</translation>
    </message>
    <message>
        <source>%1 would also be the address of %2</source>
        <translation>%1 也会是 %2 的地址</translation>
    </message>
    <message>
        <source>cancelled before it was sent</source>
        <translation>发送前已取消</translation>
    </message>
    <message>
        <source>it already has these settings; nothing sent</source>
        <translation>设备已是这些设置；未发送</translation>
    </message>
    <message>
        <source>it stopped answering before it was sent</source>
        <translation>发送前设备已停止应答</translation>
    </message>
    <message>
        <source>no device with this MAC answers</source>
        <translation>没有设备以此 MAC 应答</translation>
    </message>
    <message>
        <source>sent, but the run ended before the device confirmed</source>
        <translation>已发送，但在设备确认前运行已结束</translation>
    </message>
    <message>
        <source>sent; waiting for the device</source>
        <translation>已发送；正在等待设备</translation>
    </message>
    <message>
        <source>the device answers in DHCP mode and will answer with a static address</source>
        <translation>设备以 DHCP 模式应答，之后将以静态地址应答</translation>
    </message>
    <message>
        <source>the row is for a DHCP device: its addresses are left as the device has them</source>
        <translation>此行对应 DHCP 设备：其地址保持设备现有的值</translation>
    </message>
    <message>
        <source>the user name or password is not the one the device reports</source>
        <translation>用户名或密码与设备报告的不一致</translation>
    </message>
    <message>
        <source>name too long: %1 bytes, a device takes %2</source>
        <translation>名称过长：%1 字节，设备最多接受 %2 字节</translation>
    </message>
    <message>
        <source>the device&apos;s name is %1 bytes, and a frame holds %2: it goes back cut to them</source>
        <translation>设备名称为 %1 字节，而帧只能容纳 %2 字节：将截断后发回</translation>
    </message>
    <message>
        <source>done already, as the report says; nothing sent</source>
        <translation>报告显示已完成；未发送</translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>%1 is not the MAC address of a device</source>
        <translation>%1 不是设备的 MAC 地址</translation>
    </message>
    <message>
        <source>%1; nothing sent</source>
        <translation>%1；未发送</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Password for %1: </source>
        <translation>%1 的密码：</translation>
    </message>
    <message>
        <source>cannot read the password file %1: %2</source>
        <translation>无法读取密码文件 %1：%2</translation>
    </message>
    <message>
        <source>gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>netmask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>no device with this MAC answered within %1 s</source>
        <translation>%1 秒内没有设备以此 MAC 应答</translation>
    </message>
    <message>
        <source>no password: give --password-file FILE, set QUILLSCOPE_PASSWORD, or run on a terminal to be asked</source>
        <translation>没有密码：请用 --password-file FILE 指定，设置 QUILLSCOPE_PASSWORD，或在终端上运行以便询问</translation>
    </message>
    <message>
        <source>no reply within %1 s</source>
        <translation>%1 秒内无应答</translation>
    </message>
    <message>
        <source>the %1 holds a NUL byte</source>
        <translation>%1 含有 NUL 字节</translation>
    </message>
    <message>
        <source>the name is empty; a device keeps a name</source>
        <translation>名称为空；设备会保留名称</translation>
    </message>
    <message>
        <source>the name is longer than 63 bytes</source>
        <translation>名称超过 63 字节</translation>
    </message>
    <message>
        <source>cannot write the output: %1</source>
        <translation>无法写入输出：%1</translation>
    </message>
    <message>
        <source>write error</source>
        <translation>写入错误</translation>
    </message>
    <message>
        <source>event %1 is no command, so there is nothing to put back</source>
        <translation>事件 %1 不是命令，没有可恢复的内容</translation>
    </message>
    <message>
        <source>event %1 rebooted the device: no settings changed, none to put back</source>
        <translation>事件 %1 重启了设备：没有设置被更改，无需恢复</translation>
    </message>
    <message>
        <source>event %1 did not apply (%2): the device kept what it had</source>
        <translation>事件 %1 未生效（%2）：设备保留了原有设置</translation>
    </message>
    <message>
        <source>there is no event %1 in %2</source>
        <translation>%2 中没有事件 %1</translation>
    </message>
    <message>
        <source>the command ends with a backslash</source>
        <translation>命令以反斜杠结尾</translation>
    </message>
    <message>
        <source>a quote (%1) is not closed</source>
        <translation>引号（%1）没有闭合</translation>
    </message>
    <message>
        <source>there is no command</source>
        <translation>没有命令</translation>
    </message>
    <message>
        <source>give KINDS:COMMAND, for example changed,conflict:/usr/local/bin/tell-admins</source>
        <translation>请给出 KINDS:COMMAND，例如 changed,conflict:/usr/local/bin/tell-admins</translation>
    </message>
    <message>
        <source>%1 is no kind of event (appeared, changed, silent, back, conflict, conflict-ended, flapping, or all)</source>
        <translation>%1 不是事件类型（appeared、changed、silent、back、conflict、conflict-ended、flapping 或 all）</translation>
    </message>
    <message numerus="yes">
        <source>hooks: %n event(s) wait already; further events are not handed to hooks until they have run</source>
        <translation>
            <numerusform>钩子：已有 %n 个事件在等待；在它们运行之前，后续事件不再交给钩子</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>hooks: %n event(s) were not handed to hooks: their queue was full</source>
        <translation>
            <numerusform>钩子：%n 个事件未交给钩子：队列已满</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>hook %1 for %2 did not end within %n s and was killed</source>
        <translation>
            <numerusform>处理 %2 的钩子 %1 未在 %n 秒内结束，已被终止</numerusform>
        </translation>
    </message>
    <message>
        <source>hook %1 for %2 ended with status %3</source>
        <translation>处理 %2 的钩子 %1 以状态 %3 结束</translation>
    </message>
    <message>
        <source>hook %1 for %2 ended by a signal</source>
        <translation>处理 %2 的钩子 %1 被信号终止</translation>
    </message>
    <message>
        <source>hook %1 for %2 could not be started: %3</source>
        <translation>处理 %2 的钩子 %1 无法启动：%3</translation>
    </message>
    <message numerus="yes">
        <source>hooks: %n event(s) were not handed to hooks when the watch ended</source>
        <translation>
            <numerusform>钩子：监视结束时，%n 个事件未交给钩子</numerusform>
        </translation>
    </message>
    <message>
        <source>a kind of event is empty (give all, or kinds such as changed,conflict)</source>
        <translation>事件类型为空（请给出 all，或 changed,conflict 这样的类型）</translation>
    </message>
    <message>
        <source>%1 is not the name of a variable</source>
        <translation>%1 不是变量名</translation>
    </message>
    <message>
        <source>%1 is the program&apos;s or the service&apos;s own and never reaches a hook</source>
        <translation>%1 属于本程序或服务本身，绝不交给钩子</translation>
    </message>
    <message>
        <source>hooks: what a hook leaves behind cannot be ended here (no child subreaper)</source>
        <translation>钩子：此处无法结束钩子遗留的进程（不能成为子进程收割者）</translation>
    </message>
    <message>
        <source>hook %1: %2</source>
        <translation>钩子 %1：%2</translation>
    </message>
    <message>
        <source>hook %1 for %2 wrote more than the log takes (%3 lines of at most %4 bytes); %5 bytes were left out</source>
        <translation>处理 %2 的钩子 %1 的输出超出日志所收（%3 行，每行至多 %4 字节）；%5 字节未记录</translation>
    </message>
    <message>
        <source>the watch cannot clear this hook&apos;s capabilities here; it is not run</source>
        <translation>监视无法在此清除该钩子的权能，不运行它</translation>
    </message>
    <message>
        <source>Landlock refused this hook&apos;s rules; it is not run</source>
        <translation>Landlock 拒绝了该钩子的规则，不运行它</translation>
    </message>
    <message>
        <source>the watch cannot keep what this hook starts in its process group here; it is not run</source>
        <translation>监视无法在此把该钩子启动的进程留在其进程组中，不运行它</translation>
    </message>
    <message>
        <source>what a hook starts in a session of its own may outlive it: this system cannot keep it in the hook&apos;s process group</source>
        <translation>钩子在自己的会话中启动的进程可能比它活得更久：此系统无法把它们留在钩子的进程组中</translation>
    </message>
    <message>
        <source>hooks can read and change %1: this system has no Landlock to keep them out</source>
        <translation>钩子可以读取和修改 %1：本系统没有 Landlock 可将其隔开</translation>
    </message>
    <message>
        <source>hooks can read and change %1: Landlock refused the rules (%2)</source>
        <translation>钩子可以读取和修改 %1：Landlock 拒绝了规则（%2）</translation>
    </message>
    <message>
        <source>adapter %1 is ready again: up, with an IPv4 address</source>
        <translation>网卡 %1 已恢复：已启用并有 IPv4 地址</translation>
    </message>
    <message>
        <source>adapter %1 is gone: its devices fall silent until it returns</source>
        <translation>网卡 %1 已消失：在其恢复前，其设备将变为静默</translation>
    </message>
    <message>
        <source>adapter %1 is down (no link): its devices fall silent until it is up</source>
        <translation>网卡 %1 已断开（无链路）：在其恢复前，其设备将变为静默</translation>
    </message>
    <message>
        <source>adapter %1 has no IPv4 address: discovery starts on it only with one</source>
        <translation>网卡 %1 没有 IPv4 地址：有地址后才会在其上开始发现</translation>
    </message>
    <message>
        <source>address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>address mode</source>
        <translation>地址模式</translation>
    </message>
    <message>
        <source>model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>adapter</source>
        <translation>网卡</translation>
    </message>
    <message>
        <source>%1, netmask %2, gateway %3, name &apos;%4&apos;, model %5, version %6, %7</source>
        <translation>%1，子网掩码 %2，网关 %3，名称“%4”，型号 %5，版本 %6，%7</translation>
    </message>
    <message>
        <source>address by DHCP</source>
        <translation>DHCP 地址</translation>
    </message>
    <message>
        <source>static address</source>
        <translation>静态地址</translation>
    </message>
    <message>
        <source>this computer</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>%1 appeared on %2: %3</source>
        <translation>%1 出现在 %2：%3</translation>
    </message>
    <message>
        <source>%1 is back on %2: %3</source>
        <translation>%1 重新出现在 %2：%3</translation>
    </message>
    <message>
        <source>%1 fell silent on %2 (last at %3, name &apos;%4&apos;)</source>
        <translation>%1 在 %2 上不再应答（最后地址 %3，名称“%4”）</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; → &apos;%3&apos;</source>
        <translation>%1“%2”→“%3”</translation>
    </message>
    <message>
        <source>%1 changed on %2: %3</source>
        <translation>%1 在 %2 上已更改：%3</translation>
    </message>
    <message>
        <source>%1 shares its address %2 on %3 with %4</source>
        <translation>%1 在 %3 上与 %4 共用地址 %2</translation>
    </message>
    <message>
        <source>%1 no longer shares its address %2 on %3</source>
        <translation>%1 在 %3 上不再与其他设备共用地址 %2</translation>
    </message>
    <message>
        <source>%1 answers as two devices on %2, in turn: %3</source>
        <translation>%1 在 %2 上以两台设备的身份轮流应答：%3</translation>
    </message>
    <message>
        <source>event %1 renamed a device whose name had %2 bytes: a frame carries %3, so the name cannot be put back; give it on the device itself</source>
        <translation>事件 %1 改了一台名称为 %2 字节的设备的名称：一帧只能携带 %3 字节，因此无法恢复该名称；请在设备上直接设置</translation>
    </message>
    <message numerus="yes">
        <source>%n event(s) of this run could not be written to history (%1): they are lost.</source>
        <translation>
            <numerusform>本次运行有 %n 个事件无法写入历史记录（%1）：它们已丢失。</numerusform>
        </translation>
    </message>
    <message>
        <source>the file cannot be used</source>
        <translation>该文件无法使用</translation>
    </message>
    <message>
        <source>event %1 changed a device that was in DHCP mode: no command turns a device back to DHCP (a set makes it static), so it cannot be put back; set DHCP on the device itself</source>
        <translation>事件 %1 修改的设备原处于 DHCP 模式：没有命令能让设备回到 DHCP（设置会使其变为静态），因此无法恢复；请在设备上直接设置 DHCP</translation>
    </message>
    <message>
        <source>event %1 named a device that had no name: a plan cannot give an empty name (an empty name keeps the device&apos;s own), so it cannot be put back</source>
        <translation>事件 %1 为一台原本没有名称的设备命名：计划无法给出空名称（空名称会保留设备自己的名称），因此无法恢复</translation>
    </message>
    <message>
        <source>note: the name before event %1 has %2 bytes and a frame carries %3: the plan leaves the name as the device has it</source>
        <translation>注意：事件 %1 之前的名称有 %2 字节，而一个帧只能携带 %3 字节：计划保留设备现有的名称</translation>
    </message>
    <message>
        <source>%1 could not be read to the end</source>
        <translation>%1 无法读取到末尾</translation>
    </message>
</context>
<context>
    <name>BatchDialog</name>
    <message numerus="yes">
        <source>%n applied</source>
        <translation>
            <numerusform>%n 台已应用</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n did not confirm</source>
        <translation>
            <numerusform>%n 台未确认</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n left out</source>
        <translation>
            <numerusform>%n 台未纳入</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not sent</source>
        <translation>
            <numerusform>%n 台未发送</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged</source>
        <translation>
            <numerusform>%n 台未改变</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with other values</source>
        <translation>
            <numerusform>%n 台数值不同</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved the plan of %n device(s) to %1.</source>
        <translation>
            <numerusform>已将 %n 台设备的计划保存到 %1。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved the report of %n device(s) to %1.</source>
        <translation>
            <numerusform>已将 %n 台设备的报告保存到 %1。</numerusform>
        </translation>
    </message>
    <message>
        <source>Assign addresses</source>
        <translation>分配地址</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>检查</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Count from</source>
        <translation>起始编号</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>下移</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>上移</translation>
    </message>
    <message>
        <source>Names</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Reboot devices</source>
        <translation>重启设备</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Save plan</source>
        <translation>保存计划</translation>
    </message>
    <message>
        <source>Save plan…</source>
        <translation>保存计划…</translation>
    </message>
    <message>
        <source>Save report</source>
        <translation>保存报告</translation>
    </message>
    <message>
        <source>Save report…</source>
        <translation>保存报告…</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Start address</source>
        <translation>起始地址</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>The plan was not saved to %1: %2.</source>
        <translation>计划未保存到 %1：%2。</translation>
    </message>
    <message>
        <source>The report was not saved to %1: %2.</source>
        <translation>报告未保存到 %1：%2。</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>answers as before</source>
        <translation>应答与之前相同</translation>
    </message>
    <message>
        <source>applied</source>
        <translation>已应用</translation>
    </message>
    <message>
        <source>did not confirm</source>
        <translation>未确认</translation>
    </message>
    <message>
        <source>empty: each device keeps its name</source>
        <translation>留空：每台设备保留自己的名称</translation>
    </message>
    <message>
        <source>give a start address</source>
        <translation>请输入起始地址</translation>
    </message>
    <message>
        <source>left out</source>
        <translation>未纳入</translation>
    </message>
    <message>
        <source>not answering</source>
        <translation>未应答</translation>
    </message>
    <message>
        <source>not sent</source>
        <translation>未发送</translation>
    </message>
    <message>
        <source>other values</source>
        <translation>数值不同</translation>
    </message>
    <message>
        <source>replaced</source>
        <translation>已被取代</translation>
    </message>
    <message>
        <source>the addresses run past the subnet</source>
        <translation>地址超出了子网</translation>
    </message>
    <message>
        <source>to be sent</source>
        <translation>待发送</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>{n} counts from the number below, {mac} gives the last three bytes of the MAC</source>
        <translation>{n} 从下面的数字开始计数，{mac} 为 MAC 的最后三个字节</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Send to the ticked devices (Ctrl+Return)</source>
        <translation>发送到勾选的设备 (Ctrl+Return)</translation>
    </message>
    <message>
        <source>wrong credentials: not sent</source>
        <translation>用户名或密码错误：未发送</translation>
    </message>
    <message>
        <source>Check the plan again</source>
        <translation>请再检查计划</translation>
    </message>
    <message numerus="yes">
        <source>The warnings of %n row(s) changed since you ticked them. Look at them, and tick them again to send them anyway.</source>
        <translation>
            <numerusform>自您勾选以来，%n 行的警告已改变。请查看，若仍要发送，请重新勾选。</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2 of %3 settled…</source>
        <translation>%1：已有结果 %2/%3…</translation>
    </message>
    <message>
        <source>The devices are still confirming. Stop watching them here? The run goes on, its progress shows in the status bar, and the dialog with its report opens again from there.</source>
        <translation>设备仍在确认中。不在此处等待？任务继续运行，进度显示在状态栏中，可从状态栏再次打开本对话框及其报告。</translation>
    </message>
    <message>
        <source>Go on in the background</source>
        <translation>在后台继续</translation>
    </message>
    <message>
        <source>Keep this dialog open</source>
        <translation>保持此对话框打开</translation>
    </message>
</context>
<context>
    <name>AdapterChoice</name>
    <message>
        <source>Discovery on no adapter</source>
        <translation>未在任何网卡上发现设备</translation>
    </message>
    <message>
        <source>Discovery on %1 only</source>
        <translation>仅在 %1 上发现设备</translation>
    </message>
</context>
<context>
    <name>AdapterDialog</name>
    <message>
        <source>Adapters</source>
        <translation>网卡</translation>
    </message>
    <message>
        <source>Discovery runs on the checked adapters. An adapter that appears later is checked unless you unchecked it before.</source>
        <translation>只在勾选的网卡上发现设备。之后出现的网卡默认勾选，除非您曾取消勾选它。</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>网卡</translation>
    </message>
    <message>
        <source>IPv4 address</source>
        <translation>IPv4 地址</translation>
    </message>
    <message>
        <source>Devices answering</source>
        <translation>应答的设备</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Without an IPv4 address no request can be sent on this adapter.</source>
        <translation>没有 IPv4 地址，无法在此网卡上发送请求。</translation>
    </message>
</context>
<context>
    <name>RowToolTip</name>
    <message>
        <source>%1 s ago</source>
        <translation>%1 秒前</translation>
    </message>
    <message>
        <source>%1 min %2 s ago</source>
        <translation>%1 分 %2 秒前</translation>
    </message>
    <message>
        <source>%1 h %2 min ago</source>
        <translation>%1 小时 %2 分前</translation>
    </message>
    <message>
        <source>Adapter: %1</source>
        <translation>网卡：%1</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>First seen: %1</source>
        <translation>首次发现：%1</translation>
    </message>
    <message>
        <source>Last answered: %1</source>
        <translation>最后应答：%1</translation>
    </message>
    <message>
        <source>Fell silent and came back: %1 times</source>
        <translation>沉寂后重新出现：%1 次</translation>
    </message>
    <message>
        <source>%1 d %2 h ago</source>
        <translation>%1 天 %2 小时前</translation>
    </message>
</context>
<context>
    <name>CaptureAdvice</name>
    <message>
        <source>No network adapter has an IPv4 address, so no device can be found. Connect to the devices&apos; network and give the adapter an address.</source>
        <translation>没有网络适配器具有 IPv4 地址，因此找不到设备。请连接到设备所在的网络，并为适配器设置地址。</translation>
    </message>
    <message>
        <source>Cannot capture on any network adapter: run Quillscope as root or give it CAP_NET_RAW and CAP_NET_ADMIN (see the tooltip).</source>
        <translation>无法在任何网络适配器上抓包：请以 root 身份运行 Quillscope，或授予它 CAP_NET_RAW 和 CAP_NET_ADMIN（见提示）。</translation>
    </message>
    <message>
        <source>Cannot capture on any network adapter, so no device can be found. Run Quillscope as root, or give it the CAP_NET_RAW and CAP_NET_ADMIN capabilities:</source>
        <translation>无法在任何网络适配器上抓包，因此找不到设备。请以 root 身份运行 Quillscope，或授予它 CAP_NET_RAW 和 CAP_NET_ADMIN 能力：</translation>
    </message>
    <message>
        <source>The capture library said: %1</source>
        <translation>抓包库的信息：%1</translation>
    </message>
</context>
<context>
    <name>HistoryDialog</name>
    <message>
        <source>Changes</source>
        <translation>变更</translation>
    </message>
    <message>
        <source>History of %1</source>
        <translation>%1 的历史</translation>
    </message>
    <message>
        <source>All kinds</source>
        <translation>全部类型</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Text: an address, a name, a user…</source>
        <translation>文本：地址、名称、用户……</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>网卡</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>详情</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>导出 CSV…</translation>
    </message>
    <message>
        <source>Put back…</source>
        <translation>恢复…</translation>
    </message>
    <message>
        <source>Opens the configuration dialog with the values the device had before the selected command; sign-in and checks are as usual.</source>
        <translation>打开配置对话框，填入所选命令之前设备的值；登录和检查照常进行。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>History is off.</source>
        <translation>历史记录已关闭。</translation>
    </message>
    <message numerus="yes">
        <source>The newest %n event(s).</source>
        <translation>
            <numerusform>最新的 %n 个事件。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n event(s).</source>
        <translation>
            <numerusform>%n 个事件。</numerusform>
        </translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n event(s) to %1.</source>
        <translation>
            <numerusform>已将 %n 个事件导出到 %1。</numerusform>
        </translation>
    </message>
    <message>
        <source>The events were not exported to %1: %2.</source>
        <translation>事件未导出到 %1：%2。</translation>
    </message>
</context>
<context>
    <name>HistoryStore</name>
    <message>
        <source>the SQLite driver of Qt SQL is missing (install libqt5sql5-sqlite)</source>
        <translation>缺少 Qt SQL 的 SQLite 驱动（请安装 libqt5sql5-sqlite）</translation>
    </message>
    <message>
        <source>its version cannot be read</source>
        <translation>无法读取其版本</translation>
    </message>
    <message>
        <source>another program holds it: %1</source>
        <translation>另一个程序正占用它：%1</translation>
    </message>
    <message>
        <source>History is off: %1 was written by a newer Quillscope (version %2), and is left as it is.</source>
        <translation>历史记录已关闭：%1 由较新的 Quillscope 写入（版本 %2），保持原样。</translation>
    </message>
    <message>
        <source>%1: there is no history file there</source>
        <translation>%1：那里没有历史文件</translation>
    </message>
    <message>
        <source>%1: not a history file Quillscope can read (%2)</source>
        <translation>%1：不是 Quillscope 能读取的历史文件（%2）</translation>
    </message>
    <message>
        <source>no schema</source>
        <translation>没有模式</translation>
    </message>
    <message>
        <source>%1 was written by a newer Quillscope (version %2)</source>
        <translation>%1 由较新的 Quillscope 写入（版本 %2）</translation>
    </message>
    <message>
        <source>%1 cannot be made</source>
        <translation>无法创建 %1</translation>
    </message>
    <message>
        <source>%1 may be read by others, and this user cannot make it private (%2)</source>
        <translation>%1 可能被其他人读取，且当前用户无法将其设为私有（%2）</translation>
    </message>
    <message>
        <source>%1 cannot be made (%2)</source>
        <translation>无法创建 %1（%2）</translation>
    </message>
    <message>
        <source>History is paused: %1.</source>
        <translation>历史记录已暂停：%1。</translation>
    </message>
    <message>
        <source>History is off: %1 has tables this Quillscope does not know (%2), and is left as it is.</source>
        <translation>历史记录已关闭：%1 含有此 Quillscope 不认识的表（%2），保持原样。</translation>
    </message>
    <message>
        <source>History is paused: %1 cannot be used now (%2). It is left as it is.</source>
        <translation>历史记录已暂停：%1 目前无法使用（%2）。保持原样。</translation>
    </message>
    <message>
        <source>History is paused: %1 is damaged (%2) and cannot be moved aside.</source>
        <translation>历史记录已暂停：%1 已损坏（%2），且无法移到一旁。</translation>
    </message>
    <message>
        <source>The history file %1 was damaged (%2): it was moved to %3.</source>
        <translation>历史文件 %1 已损坏（%2）：已移至 %3。</translation>
    </message>
    <message>
        <source>History is paused: a new %1 cannot be started (%2).</source>
        <translation>历史记录已暂停：无法新建 %1（%2）。</translation>
    </message>
    <message>
        <source>A new one was started.</source>
        <translation>已新建一个。</translation>
    </message>
    <message>
        <source>the file is not open</source>
        <translation>文件未打开</translation>
    </message>
    <message>
        <source>%1 is not a file</source>
        <translation>%1 不是文件</translation>
    </message>
</context>
<context>
    <name>HistoryText</name>
    <message numerus="yes">
        <source>History taken up again in %1: %n event(s) kept meanwhile are written.</source>
        <translation>
            <numerusform>历史记录已在 %1 恢复：期间保留的 %n 个事件已写入。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n older event(s) did not fit in memory and are lost.</source>
        <translation>
            <numerusform>%n 个较早的事件超出内存上限，已丢失。</numerusform>
        </translation>
    </message>
    <message>
        <source>sent; how it ends is not known yet</source>
        <translation>已发送；结果尚不知道</translation>
    </message>
    <message>
        <source>the frame did not go out</source>
        <translation>帧未发出</translation>
    </message>
    <message>
        <source>the program ended before the device&apos;s replies told how it ended</source>
        <translation>程序在设备的应答说明结果之前已结束</translation>
    </message>
    <message>
        <source>History taken up again in %1.</source>
        <translation>历史记录已在 %1 恢复。</translation>
    </message>
    <message>
        <source>History is paused: the disk of %1 is full (%2). Quillscope goes on, keeps up to %3 events in memory, and writes them once there is room.</source>
        <translation>历史记录已暂停：%1 所在磁盘已满（%2）。Quillscope 继续运行，在内存中最多保留 %3 个事件，有空间后写入。</translation>
    </message>
    <message>
        <source>History is paused: %1 cannot be written now (%2). Quillscope goes on, keeps up to %3 events in memory, and tries again.</source>
        <translation>历史记录已暂停：%1 目前无法写入（%2）。Quillscope 继续运行，在内存中最多保留 %3 个事件，并会重试。</translation>
    </message>
    <message numerus="yes">
        <source>History left out %n sighting(s) the file refused (%1).</source>
        <translation>
            <numerusform>历史记录略去了文件拒收的 %n 次发现（%1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>History left out %n event(s) the file refused (%1); the others are written.</source>
        <translation>
            <numerusform>历史记录略去了文件拒收的 %n 个事件（%1）；其余已写入。</numerusform>
        </translation>
    </message>
    <message>
        <source>history cannot record this command before it goes out, so nothing was sent (--no-history sends it without a record)</source>
        <translation>历史记录无法在此命令发出之前记录它，因此未发送任何内容（--no-history 可在不记录的情况下发送）</translation>
    </message>
    <message>
        <source>the file refused them: %1</source>
        <translation>文件拒收了它们：%1</translation>
    </message>
    <message>
        <source>History deletes no events by age for now: the clock reads %1, more than a day past the last time %2 was written by a clock it could trust (%3).</source>
        <translation>历史记录暂不按时间删除事件：时钟显示 %1，比 %2 上次由可信时钟写入的时间晚一天以上（%3）。</translation>
    </message>
</context>
</TS>
