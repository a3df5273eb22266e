<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Form</name>
    <message>
        <source>Form</source>
        <translation>modify allocation</translation>
    </message>
    <message>
        <source>修改配置</source>
        <translation>modify allocation</translation>
    </message>
    <message>
        <source>确   定</source>
        <translation>confirm</translation>
    </message>
    <message>
        <source>取   消</source>
        <translation>cancel</translation>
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
        <translation>%1 is already the address of %2.</translation>
    </message>
    <message>
        <source>Check the new settings</source>
        <translation>Check the new settings</translation>
    </message>
    <message>
        <source>With these settings the device would likely be cut off from its network:</source>
        <translation>With these settings the device would likely be cut off from its network:</translation>
    </message>
    <message>
        <source>Send them anyway?</source>
        <translation>Send them anyway?</translation>
    </message>
    <message>
        <source>Send anyway</source>
        <translation>Send anyway</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>Go back</translation>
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
        <translation>modify allocation</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>save</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>加载</source>
        <translation>load</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>first page</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>previous page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>next page</translation>
    </message>
    <message>
        <source>尾页</source>
        <translation>last page</translation>
    </message>
    <message>
        <source> 第%1/%2页</source>
        <translation>page %1 of %2</translation>
    </message>
    <message>
        <source>每页行数</source>
        <translation> ItemsPerPage</translation>
    </message>
    <message>
        <source>索引</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>版本号</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP Address</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n loaded from a file</source>
        <translation>
            <numerusform>%n loaded from a file</numerusform>
            <numerusform>%n loaded from a file</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n no longer answering</source>
        <translation>
            <numerusform>%n no longer answering</numerusform>
            <numerusform>%n no longer answering</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with a MAC that names no single device</source>
        <translation>
            <numerusform>%n with a MAC that names no single device</numerusform>
            <numerusform>%n with a MAC that names no single device</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n selected row(s) left out: </source>
        <translation>
            <numerusform>%n selected row left out: </numerusform>
            <numerusform>%n selected rows left out: </numerusform>
        </translation>
    </message>
    <message>
        <source>Assign addresses…</source>
        <translation>Assign addresses…</translation>
    </message>
    <message>
        <source>Reboot…</source>
        <translation>Reboot…</translation>
    </message>
    <message>
        <source>Open web page</source>
        <translation>Open web page</translation>
    </message>
    <message>
        <source>Adapters…</source>
        <translation>Adapters…</translation>
    </message>
    <message>
        <source>Refresh the list</source>
        <translation>Refresh the list</translation>
    </message>
    <message>
        <source>First page</source>
        <translation>First page</translation>
    </message>
    <message>
        <source>Previous page</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>Next page</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>Last page</source>
        <translation>Last page</translation>
    </message>
    <message>
        <source>Stop discovery</source>
        <translation>Stop discovery</translation>
    </message>
    <message>
        <source>Start discovery</source>
        <translation>Start discovery</translation>
    </message>
    <message>
        <source>Could not open %1 in a web browser.</source>
        <translation>Could not open %1 in a web browser.</translation>
    </message>
    <message>
        <source>History…</source>
        <translation>History…</translation>
    </message>
    <message>
        <source>Changes…</source>
        <translation>Changes…</translation>
    </message>
    <message>
        <source>Keep history</source>
        <translation>Keep history</translation>
    </message>
</context>
<context>
    <name>jsonfile</name>
    <message>
        <source>保存为</source>
        <translation>save</translation>
    </message>
    <message>
        <source>加载</source>
        <translation>load</translation>
    </message>
    <message>
        <source>The device list was not saved to %1: %2.</source>
        <translation>The device list was not saved to %1: %2.</translation>
    </message>
    <message>
        <source>%1 was not loaded: %2.</source>
        <translation>%1 was not loaded: %2.</translation>
    </message>
    <message numerus="yes">
        <source>Saved %n row(s) to %1.</source>
        <translation>
            <numerusform>Saved %n row to %1.</numerusform>
            <numerusform>Saved %n rows to %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Loaded %n row(s) from %1.</source>
        <translation>
            <numerusform>Loaded %n row from %1.</numerusform>
            <numerusform>Loaded %n rows from %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>password</name>
    <message>
        <source>你的用户名或密码错误，请重试</source>
        <translation>Your username or password is wrong,please try again!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>warning</translation>
    </message>
</context>
<context>
    <name>ConfigCheck</name>
    <message>
        <source>The netmask %1 is not contiguous: its one bits do not all come first.</source>
        <translation>The netmask %1 is not contiguous: its one bits do not all come first.</translation>
    </message>
    <message>
        <source>%1 is not a usable host address.</source>
        <translation>%1 is not a usable host address.</translation>
    </message>
    <message>
        <source>%1 is the network address of the subnet %2, not a host address.</source>
        <translation>%1 is the network address of the subnet %2, not a host address.</translation>
    </message>
    <message>
        <source>%1 is the broadcast address of the subnet %2, not a host address.</source>
        <translation>%1 is the broadcast address of the subnet %2, not a host address.</translation>
    </message>
    <message>
        <source>The gateway %1 is outside the subnet %2.</source>
        <translation>The gateway %1 is outside the subnet %2.</translation>
    </message>
    <message>
        <source>The netmask 0.0.0.0 puts every address in the device&apos;s own subnet.</source>
        <translation>The netmask 0.0.0.0 puts every address in the device&apos;s own subnet.</translation>
    </message>
    <message>
        <source>The gateway %1 is the device&apos;s own new address.</source>
        <translation>The gateway %1 is the device&apos;s own new address.</translation>
    </message>
    <message>
        <source>%1 is this computer&apos;s own address on the adapter that reaches the device.</source>
        <translation>%1 is this computer&apos;s own address on the adapter that reaches the device.</translation>
    </message>
</context>
<context>
    <name>ConfigFlow</name>
    <message>
        <source>This device reports the MAC address %1, which does not name a single device; it cannot be configured, rebooted or restored.</source>
        <translation>This device reports the MAC address %1, which does not name a single device; it cannot be configured, rebooted or restored.</translation>
    </message>
    <message>
        <source>This row was loaded from a file and is not a live device. A device is configured from its own row in the list of devices that answer.</source>
        <translation>This row was loaded from a file and is not a live device. A device is configured from its own row in the list of devices that answer.</translation>
    </message>
</context>
<context>
    <name>DeviceList</name>
    <message>
        <source>it cannot be opened (%1)</source>
        <translation>it cannot be opened (%1)</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>it cannot be read (%1)</translation>
    </message>
    <message>
        <source>it is larger than %1 MiB</source>
        <translation>it is larger than %1 MiB</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>it is empty</translation>
    </message>
    <message>
        <source>it is not a device list (not JSON: %1 at byte %2)</source>
        <translation>it is not a device list (not JSON: %1 at byte %2)</translation>
    </message>
    <message>
        <source>it is not a device list (no list of rows)</source>
        <translation>it is not a device list (no list of rows)</translation>
    </message>
    <message>
        <source>it is not a device list (row %1 gives the key %2 twice)</source>
        <translation>it is not a device list (row %1 gives the key %2 twice)</translation>
    </message>
    <message>
        <source>it cannot be created (%1)</source>
        <translation>it cannot be created (%1)</translation>
    </message>
    <message>
        <source>it could not be written (%1)</source>
        <translation>it could not be written (%1)</translation>
    </message>
</context>
<context>
    <name>listdata</name>
</context>
<context>
    <name>CommandText</name>
    <message>
        <source>IP address %1</source>
        <translation>IP address %1</translation>
    </message>
    <message>
        <source>netmask %1</source>
        <translation>netmask %1</translation>
    </message>
    <message>
        <source>gateway %1</source>
        <translation>gateway %1</translation>
    </message>
    <message>
        <source>name %1</source>
        <translation>name %1</translation>
    </message>
    <message>
        <source>%1 / %2 / %3, name &apos;%4&apos;</source>
        <translation>%1 / %2 / %3, name &apos;%4&apos;</translation>
    </message>
    <message>
        <source>Set %1 on %2</source>
        <translation>Set %1 on %2</translation>
    </message>
    <message>
        <source>Reboot %1</source>
        <translation>Reboot %1</translation>
    </message>
    <message>
        <source>Restore the factory settings of %1</source>
        <translation>Restore the factory settings of %1</translation>
    </message>
    <message>
        <source>%1: waiting for the device…</source>
        <translation>%1: waiting for the device…</translation>
    </message>
    <message>
        <source>did not confirm within %1 s</source>
        <translation>did not confirm within %1 s</translation>
    </message>
    <message>
        <source>answered, but with other values (sent → answered): %1</source>
        <translation>answered, but with other values (sent → answered): %1</translation>
    </message>
    <message>
        <source>went silent and answers again</source>
        <translation>went silent and answers again</translation>
    </message>
    <message>
        <source>now answers with %1</source>
        <translation>now answers with %1</translation>
    </message>
    <message>
        <source>now answers with the new settings</source>
        <translation>now answers with the new settings</translation>
    </message>
    <message>
        <source>took the new settings, then went back to %1</source>
        <translation>took the new settings, then went back to %1</translation>
    </message>
    <message>
        <source>replaced by a later command</source>
        <translation>replaced by a later command</translation>
    </message>
    <message>
        <source>not confirmed: two devices answer as %1</source>
        <translation>not confirmed: two devices answer as %1</translation>
    </message>
    <message>
        <source>answers as before (%1): it may already have had its factory settings, or it did not act</source>
        <translation>answers as before (%1): it may already have had its factory settings, or it did not act</translation>
    </message>
    <message>
        <source>%1: nothing sent, the device already has these settings</source>
        <translation>%1: nothing sent, the device already has these settings</translation>
    </message>
    <message>
        <source>not confirmed: discovery stopped on that adapter</source>
        <translation>not confirmed: discovery stopped on that adapter</translation>
    </message>
</context>
<context>
    <name>DeviceTable</name>
    <message>
        <source>Address also used by %1</source>
        <translation>Address also used by %1</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 and %2 more</translation>
    </message>
    <message>
        <source>Address also used by %1 on %2</source>
        <translation>Address also used by %1 on %2</translation>
    </message>
    <message>
        <source>Two devices answer as %1: their replies alternate between two sets of values.</source>
        <translation>Two devices answer as %1: their replies alternate between two sets of values.</translation>
    </message>
    <message>
        <source>Address of this computer on %1: the device and this computer answer with the same address</source>
        <translation>Address of this computer on %1: the device and this computer answer with the same address</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message numerus="yes">
        <source>%n address conflict(s): several devices answer with the same IP address (marked in the IP column).</source>
        <translation>
            <numerusform>%n address conflict: several devices answer with the same IP address (marked in the IP column).</numerusform>
            <numerusform>%n address conflicts: several devices answer with the same IP address (marked in the IP column).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n address conflict(s) left (marked in the IP column).</source>
        <translation>
            <numerusform>%n address conflict left (marked in the IP column).</numerusform>
            <numerusform>%n address conflicts left (marked in the IP column).</numerusform>
        </translation>
    </message>
    <message>
        <source>Address conflicts resolved: no two devices answer with the same IP address.</source>
        <translation>Address conflicts resolved: no two devices answer with the same IP address.</translation>
    </message>
    <message>
        <source>Show the batch dialog and its report</source>
        <translation>Show the batch dialog and its report</translation>
    </message>
    <message numerus="yes">
        <source>Discovery stopped on %1: %n device(s) left the list.</source>
        <translation>
            <numerusform>Discovery stopped on %1: %n device left the list.</numerusform>
            <numerusform>Discovery stopped on %1: %n devices left the list.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ChangePlan</name>
    <message>
        <source>%1 (row %2)</source>
        <translation>%1 (row %2)</translation>
    </message>
    <message>
        <source>%1 would also be the address of %2</source>
        <translation>%1 would also be the address of %2</translation>
    </message>
    <message>
        <source>cancelled before it was sent</source>
        <translation>cancelled before it was sent</translation>
    </message>
    <message>
        <source>it already has these settings; nothing sent</source>
        <translation>it already has these settings; nothing sent</translation>
    </message>
    <message>
        <source>it stopped answering before it was sent</source>
        <translation>it stopped answering before it was sent</translation>
    </message>
    <message>
        <source>no device with this MAC answers</source>
        <translation>no device with this MAC answers</translation>
    </message>
    <message>
        <source>sent, but the run ended before the device confirmed</source>
        <translation>sent, but the run ended before the device confirmed</translation>
    </message>
    <message>
        <source>sent; waiting for the device</source>
        <translation>sent; waiting for the device</translation>
    </message>
    <message>
        <source>the device answers in DHCP mode and will answer with a static address</source>
        <translation>the device answers in DHCP mode and will answer with a static address</translation>
    </message>
    <message>
        <source>the row is for a DHCP device: its addresses are left as the device has them</source>
        <translation>the row is for a DHCP device: its addresses are left as the device has them</translation>
    </message>
    <message>
        <source>the user name or password is not the one the device reports</source>
        <translation>the user name or password is not the one the device reports</translation>
    </message>
    <message>
        <source>name too long: %1 bytes, a device takes %2</source>
        <translation>name too long: %1 bytes, a device takes %2</translation>
    </message>
    <message>
        <source>the device&apos;s name is %1 bytes, and a frame holds %2: it goes back cut to them</source>
        <translation>the device&apos;s name is %1 bytes, and a frame holds %2: it goes back cut to them</translation>
    </message>
    <message>
        <source>done already, as the report says; nothing sent</source>
        <translation>done already, as the report says; nothing sent</translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>%1 is not the MAC address of a device</source>
        <translation>%1 is not the MAC address of a device</translation>
    </message>
    <message>
        <source>%1; nothing sent</source>
        <translation>%1; nothing sent</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Password for %1: </source>
        <translation>Password for %1: </translation>
    </message>
    <message>
        <source>cannot read the password file %1: %2</source>
        <translation>cannot read the password file %1: %2</translation>
    </message>
    <message>
        <source>gateway</source>
        <translation>gateway</translation>
    </message>
    <message>
        <source>name</source>
        <translation>name</translation>
    </message>
    <message>
        <source>netmask</source>
        <translation>netmask</translation>
    </message>
    <message>
        <source>no device with this MAC answered within %1 s</source>
        <translation>no device with this MAC answered within %1 s</translation>
    </message>
    <message>
        <source>no password: give --password-file FILE, set QUILLSCOPE_PASSWORD, or run on a terminal to be asked</source>
        <translation>no password: give --password-file FILE, set QUILLSCOPE_PASSWORD, or run on a terminal to be asked</translation>
    </message>
    <message>
        <source>no reply within %1 s</source>
        <translation>no reply within %1 s</translation>
    </message>
    <message>
        <source>the %1 holds a NUL byte</source>
        <translation>the %1 holds a NUL byte</translation>
    </message>
    <message>
        <source>the name is empty; a device keeps a name</source>
        <translation>the name is empty; a device keeps a name</translation>
    </message>
    <message>
        <source>the name is longer than 63 bytes</source>
        <translation>the name is longer than 63 bytes</translation>
    </message>
    <message>
        <source>cannot write the output: %1</source>
        <translation>cannot write the output: %1</translation>
    </message>
    <message>
        <source>write error</source>
        <translation>write error</translation>
    </message>
    <message>
        <source>event %1 is no command, so there is nothing to put back</source>
        <translation>event %1 is no command, so there is nothing to put back</translation>
    </message>
    <message>
        <source>event %1 rebooted the device: no settings changed, none to put back</source>
        <translation>event %1 rebooted the device: no settings changed, none to put back</translation>
    </message>
    <message>
        <source>event %1 did not apply (%2): the device kept what it had</source>
        <translation>event %1 did not apply (%2): the device kept what it had</translation>
    </message>
    <message>
        <source>there is no event %1 in %2</source>
        <translation>there is no event %1 in %2</translation>
    </message>
    <message>
        <source>the command ends with a backslash</source>
        <translation>the command ends with a backslash</translation>
    </message>
    <message>
        <source>a quote (%1) is not closed</source>
        <translation>a quote (%1) is not closed</translation>
    </message>
    <message>
        <source>there is no command</source>
        <translation>there is no command</translation>
    </message>
    <message>
        <source>give KINDS:COMMAND, for example changed,conflict:/usr/local/bin/tell-admins</source>
        <translation>give KINDS:COMMAND, for example changed,conflict:/usr/local/bin/tell-admins</translation>
    </message>
    <message>
        <source>%1 is no kind of event (appeared, changed, silent, back, conflict, conflict-ended, flapping, or all)</source>
        <translation>%1 is no kind of event (appeared, changed, silent, back, conflict, conflict-ended, flapping, or all)</translation>
    </message>
    <message numerus="yes">
        <source>hooks: %n event(s) wait already; further events are not handed to hooks until they have run</source>
        <translation>
            <numerusform>hooks: %n event waits already; further events are not handed to hooks until it has run</numerusform>
            <numerusform>hooks: %n events wait already; further events are not handed to hooks until they have run</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>hooks: %n event(s) were not handed to hooks: their queue was full</source>
        <translation>
            <numerusform>hooks: %n event was not handed to hooks: their queue was full</numerusform>
            <numerusform>hooks: %n events were not handed to hooks: their queue was full</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>hook %1 for %2 did not end within %n s and was killed</source>
        <translation>
            <numerusform>hook %1 for %2 did not end within %n s and was killed</numerusform>
            <numerusform>hook %1 for %2 did not end within %n s and was killed</numerusform>
        </translation>
    </message>
    <message>
        <source>hook %1 for %2 ended with status %3</source>
        <translation>hook %1 for %2 ended with status %3</translation>
    </message>
    <message>
        <source>hook %1 for %2 ended by a signal</source>
        <translation>hook %1 for %2 ended by a signal</translation>
    </message>
    <message>
        <source>hook %1 for %2 could not be started: %3</source>
        <translation>hook %1 for %2 could not be started: %3</translation>
    </message>
    <message numerus="yes">
        <source>hooks: %n event(s) were not handed to hooks when the watch ended</source>
        <translation>
            <numerusform>hooks: %n event was not handed to hooks when the watch ended</numerusform>
            <numerusform>hooks: %n events were not handed to hooks when the watch ended</numerusform>
        </translation>
    </message>
    <message>
        <source>a kind of event is empty (give all, or kinds such as changed,conflict)</source>
        <translation>a kind of event is empty (give all, or kinds such as changed,conflict)</translation>
    </message>
    <message>
        <source>%1 is not the name of a variable</source>
        <translation>%1 is not the name of a variable</translation>
    </message>
    <message>
        <source>%1 is the program&apos;s or the service&apos;s own and never reaches a hook</source>
        <translation>%1 is the program&apos;s or the service&apos;s own and never reaches a hook</translation>
    </message>
    <message>
        <source>hooks: what a hook leaves behind cannot be ended here (no child subreaper)</source>
        <translation>hooks: what a hook leaves behind cannot be ended here (no child subreaper)</translation>
    </message>
    <message>
        <source>hook %1: %2</source>
        <translation>hook %1: %2</translation>
    </message>
    <message>
        <source>hook %1 for %2 wrote more than the log takes (%3 lines of at most %4 bytes); %5 bytes were left out</source>
        <translation>hook %1 for %2 wrote more than the log takes (%3 lines of at most %4 bytes); %5 bytes were left out</translation>
    </message>
    <message>
        <source>the watch cannot clear this hook&apos;s capabilities here; it is not run</source>
        <translation>the watch cannot clear this hook&apos;s capabilities here; it is not run</translation>
    </message>
    <message>
        <source>Landlock refused this hook&apos;s rules; it is not run</source>
        <translation>Landlock refused this hook&apos;s rules; it is not run</translation>
    </message>
    <message>
        <source>the watch cannot keep what this hook starts in its process group here; it is not run</source>
        <translation>the watch cannot keep what this hook starts in its process group here; it is not run</translation>
    </message>
    <message>
        <source>what a hook starts in a session of its own may outlive it: this system cannot keep it in the hook&apos;s process group</source>
        <translation>what a hook starts in a session of its own may outlive it: this system cannot keep it in the hook&apos;s process group</translation>
    </message>
    <message>
        <source>hooks can read and change %1: this system has no Landlock to keep them out</source>
        <translation>hooks can read and change %1: this system has no Landlock to keep them out</translation>
    </message>
    <message>
        <source>hooks can read and change %1: Landlock refused the rules (%2)</source>
        <translation>hooks can read and change %1: Landlock refused the rules (%2)</translation>
    </message>
    <message>
        <source>adapter %1 is ready again: up, with an IPv4 address</source>
        <translation>adapter %1 is ready again: up, with an IPv4 address</translation>
    </message>
    <message>
        <source>adapter %1 is gone: its devices fall silent until it returns</source>
        <translation>adapter %1 is gone: its devices fall silent until it returns</translation>
    </message>
    <message>
        <source>adapter %1 is down (no link): its devices fall silent until it is up</source>
        <translation>adapter %1 is down (no link): its devices fall silent until it is up</translation>
    </message>
    <message>
        <source>adapter %1 has no IPv4 address: discovery starts on it only with one</source>
        <translation>adapter %1 has no IPv4 address: discovery starts on it only with one</translation>
    </message>
    <message>
        <source>address</source>
        <translation>address</translation>
    </message>
    <message>
        <source>address mode</source>
        <translation>address mode</translation>
    </message>
    <message>
        <source>model</source>
        <translation>model</translation>
    </message>
    <message>
        <source>version</source>
        <translation>version</translation>
    </message>
    <message>
        <source>adapter</source>
        <translation>adapter</translation>
    </message>
    <message>
        <source>%1, netmask %2, gateway %3, name &apos;%4&apos;, model %5, version %6, %7</source>
        <translation>%1, netmask %2, gateway %3, name &apos;%4&apos;, model %5, version %6, %7</translation>
    </message>
    <message>
        <source>address by DHCP</source>
        <translation>address by DHCP</translation>
    </message>
    <message>
        <source>static address</source>
        <translation>static address</translation>
    </message>
    <message>
        <source>this computer</source>
        <translation>this computer</translation>
    </message>
    <message>
        <source>%1 appeared on %2: %3</source>
        <translation>%1 appeared on %2: %3</translation>
    </message>
    <message>
        <source>%1 is back on %2: %3</source>
        <translation>%1 is back on %2: %3</translation>
    </message>
    <message>
        <source>%1 fell silent on %2 (last at %3, name &apos;%4&apos;)</source>
        <translation>%1 fell silent on %2 (last at %3, name &apos;%4&apos;)</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; → &apos;%3&apos;</source>
        <translation>%1 &apos;%2&apos; → &apos;%3&apos;</translation>
    </message>
    <message>
        <source>%1 changed on %2: %3</source>
        <translation>%1 changed on %2: %3</translation>
    </message>
    <message>
        <source>%1 shares its address %2 on %3 with %4</source>
        <translation>%1 shares its address %2 on %3 with %4</translation>
    </message>
    <message>
        <source>%1 no longer shares its address %2 on %3</source>
        <translation>%1 no longer shares its address %2 on %3</translation>
    </message>
    <message>
        <source>%1 answers as two devices on %2, in turn: %3</source>
        <translation>%1 answers as two devices on %2, in turn: %3</translation>
    </message>
    <message>
        <source>event %1 renamed a device whose name had %2 bytes: a frame carries %3, so the name cannot be put back; give it on the device itself</source>
        <translation>event %1 renamed a device whose name had %2 bytes: a frame carries %3, so the name cannot be put back; give it on the device itself</translation>
    </message>
    <message numerus="yes">
        <source>%n event(s) of this run could not be written to history (%1): they are lost.</source>
        <translation>
            <numerusform>%n event of this run could not be written to history (%1): it is lost.</numerusform>
            <numerusform>%n event(s) of this run could not be written to history (%1): they are lost.</numerusform>
        </translation>
    </message>
    <message>
        <source>the file cannot be used</source>
        <translation>the file cannot be used</translation>
    </message>
    <message>
        <source>event %1 changed a device that was in DHCP mode: no command turns a device back to DHCP (a set makes it static), so it cannot be put back; set DHCP on the device itself</source>
        <translation>event %1 changed a device that was in DHCP mode: no command turns a device back to DHCP (a set makes it static), so it cannot be put back; set DHCP on the device itself</translation>
    </message>
    <message>
        <source>event %1 named a device that had no name: a plan cannot give an empty name (an empty name keeps the device&apos;s own), so it cannot be put back</source>
        <translation>event %1 named a device that had no name: a plan cannot give an empty name (an empty name keeps the device&apos;s own), so it cannot be put back</translation>
    </message>
    <message>
        <source>note: the name before event %1 has %2 bytes and a frame carries %3: the plan leaves the name as the device has it</source>
        <translation>note: the name before event %1 has %2 bytes and a frame carries %3: the plan leaves the name as the device has it</translation>
    </message>
    <message>
        <source>%1 could not be read to the end</source>
        <translation>%1 could not be read to the end</translation>
    </message>
</context>
<context>
    <name>BatchDialog</name>
    <message numerus="yes">
        <source>%n applied</source>
        <translation>
            <numerusform>%n applied</numerusform>
            <numerusform>%n applied</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n did not confirm</source>
        <translation>
            <numerusform>%n did not confirm</numerusform>
            <numerusform>%n did not confirm</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n left out</source>
        <translation>
            <numerusform>%n left out</numerusform>
            <numerusform>%n left out</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not sent</source>
        <translation>
            <numerusform>%n not sent</numerusform>
            <numerusform>%n not sent</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged</source>
        <translation>
            <numerusform>%n unchanged</numerusform>
            <numerusform>%n unchanged</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with other values</source>
        <translation>
            <numerusform>%n with other values</numerusform>
            <numerusform>%n with other values</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved the plan of %n device(s) to %1.</source>
        <translation>
            <numerusform>Saved the plan of %n device to %1.</numerusform>
            <numerusform>Saved the plan of %n devices to %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved the report of %n device(s) to %1.</source>
        <translation>
            <numerusform>Saved the report of %n device to %1.</numerusform>
            <numerusform>Saved the report of %n devices to %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>Assign addresses</source>
        <translation>Assign addresses</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Count from</source>
        <translation>Count from</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>Names</source>
        <translation>Names</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Reboot devices</source>
        <translation>Reboot devices</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <source>Save plan</source>
        <translation>Save plan</translation>
    </message>
    <message>
        <source>Save plan…</source>
        <translation>Save plan…</translation>
    </message>
    <message>
        <source>Save report</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>Save report…</source>
        <translation>Save report…</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Start address</source>
        <translation>Start address</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The plan was not saved to %1: %2.</source>
        <translation>The plan was not saved to %1: %2.</translation>
    </message>
    <message>
        <source>The report was not saved to %1: %2.</source>
        <translation>The report was not saved to %1: %2.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>answers as before</source>
        <translation>answers as before</translation>
    </message>
    <message>
        <source>applied</source>
        <translation>applied</translation>
    </message>
    <message>
        <source>did not confirm</source>
        <translation>did not confirm</translation>
    </message>
    <message>
        <source>empty: each device keeps its name</source>
        <translation>empty: each device keeps its name</translation>
    </message>
    <message>
        <source>give a start address</source>
        <translation>give a start address</translation>
    </message>
    <message>
        <source>left out</source>
        <translation>left out</translation>
    </message>
    <message>
        <source>not answering</source>
        <translation>not answering</translation>
    </message>
    <message>
        <source>not sent</source>
        <translation>not sent</translation>
    </message>
    <message>
        <source>other values</source>
        <translation>other values</translation>
    </message>
    <message>
        <source>replaced</source>
        <translation>replaced</translation>
    </message>
    <message>
        <source>the addresses run past the subnet</source>
        <translation>the addresses run past the subnet</translation>
    </message>
    <message>
        <source>to be sent</source>
        <translation>to be sent</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>{n} counts from the number below, {mac} gives the last three bytes of the MAC</source>
        <translation>{n} counts from the number below, {mac} gives the last three bytes of the MAC</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Send to the ticked devices (Ctrl+Return)</source>
        <translation>Send to the ticked devices (Ctrl+Return)</translation>
    </message>
    <message>
        <source>wrong credentials: not sent</source>
        <translation>wrong credentials: not sent</translation>
    </message>
    <message>
        <source>Check the plan again</source>
        <translation>Check the plan again</translation>
    </message>
    <message numerus="yes">
        <source>The warnings of %n row(s) changed since you ticked them. Look at them, and tick them again to send them anyway.</source>
        <translation>
            <numerusform>The warnings of %n row changed since you ticked it. Look at it, and tick it again to send it anyway.</numerusform>
            <numerusform>The warnings of %n rows changed since you ticked them. Look at them, and tick them again to send them anyway.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2 of %3 settled…</source>
        <translation>%1: %2 of %3 settled…</translation>
    </message>
    <message>
        <source>The devices are still confirming. Stop watching them here? The run goes on, its progress shows in the status bar, and the dialog with its report opens again from there.</source>
        <translation>The devices are still confirming. Stop watching them here? The run goes on, its progress shows in the status bar, and the dialog with its report opens again from there.</translation>
    </message>
    <message>
        <source>Go on in the background</source>
        <translation>Go on in the background</translation>
    </message>
    <message>
        <source>Keep this dialog open</source>
        <translation>Keep this dialog open</translation>
    </message>
</context>
<context>
    <name>AdapterChoice</name>
    <message>
        <source>Discovery on no adapter</source>
        <translation>Discovery on no adapter</translation>
    </message>
    <message>
        <source>Discovery on %1 only</source>
        <translation>Discovery on %1 only</translation>
    </message>
</context>
<context>
    <name>AdapterDialog</name>
    <message>
        <source>Adapters</source>
        <translation>Adapters</translation>
    </message>
    <message>
        <source>Discovery runs on the checked adapters. An adapter that appears later is checked unless you unchecked it before.</source>
        <translation>Discovery runs on the checked adapters. An adapter that appears later is checked unless you unchecked it before.</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>Adapter</translation>
    </message>
    <message>
        <source>IPv4 address</source>
        <translation>IPv4 address</translation>
    </message>
    <message>
        <source>Devices answering</source>
        <translation>Devices answering</translation>
    </message>
    <message>
        <source>none</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Without an IPv4 address no request can be sent on this adapter.</source>
        <translation>Without an IPv4 address no request can be sent on this adapter.</translation>
    </message>
</context>
<context>
    <name>RowToolTip</name>
    <message>
        <source>%1 s ago</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1 min %2 s ago</source>
        <translation>%1 min %2 s ago</translation>
    </message>
    <message>
        <source>%1 h %2 min ago</source>
        <translation>%1 h %2 min ago</translation>
    </message>
    <message>
        <source>Adapter: %1</source>
        <translation>Adapter: %1</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>First seen: %1</source>
        <translation>First seen: %1</translation>
    </message>
    <message>
        <source>Last answered: %1</source>
        <translation>Last answered: %1</translation>
    </message>
    <message>
        <source>Fell silent and came back: %1 times</source>
        <translation>Fell silent and came back: %1 times</translation>
    </message>
    <message>
        <source>%1 d %2 h ago</source>
        <translation>%1 d %2 h ago</translation>
    </message>
</context>
<context>
    <name>CaptureAdvice</name>
    <message>
        <source>No network adapter has an IPv4 address, so no device can be found. Connect to the devices&apos; network and give the adapter an address.</source>
        <translation>No network adapter has an IPv4 address, so no device can be found. Connect to the devices&apos; network and give the adapter an address.</translation>
    </message>
    <message>
        <source>Cannot capture on any network adapter: run Quillscope as root or give it CAP_NET_RAW and CAP_NET_ADMIN (see the tooltip).</source>
        <translation>Cannot capture on any network adapter: run Quillscope as root or give it CAP_NET_RAW and CAP_NET_ADMIN (see the tooltip).</translation>
    </message>
    <message>
        <source>Cannot capture on any network adapter, so no device can be found. Run Quillscope as root, or give it the CAP_NET_RAW and CAP_NET_ADMIN capabilities:</source>
        <translation>Cannot capture on any network adapter, so no device can be found. Run Quillscope as root, or give it the CAP_NET_RAW and CAP_NET_ADMIN capabilities:</translation>
    </message>
    <message>
        <source>The capture library said: %1</source>
        <translation>The capture library said: %1</translation>
    </message>
</context>
<context>
    <name>HistoryDialog</name>
    <message>
        <source>Changes</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>History of %1</source>
        <translation>History of %1</translation>
    </message>
    <message>
        <source>All kinds</source>
        <translation>All kinds</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Text: an address, a name, a user…</source>
        <translation>Text: an address, a name, a user…</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>Adapter</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>Put back…</source>
        <translation>Put back…</translation>
    </message>
    <message>
        <source>Opens the configuration dialog with the values the device had before the selected command; sign-in and checks are as usual.</source>
        <translation>Opens the configuration dialog with the values the device had before the selected command; sign-in and checks are as usual.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>History is off.</source>
        <translation>History is off.</translation>
    </message>
    <message numerus="yes">
        <source>The newest %n event(s).</source>
        <translation>
            <numerusform>The newest %n event.</numerusform>
            <numerusform>The newest %n events.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n event(s).</source>
        <translation>
            <numerusform>%n event.</numerusform>
            <numerusform>%n events.</numerusform>
        </translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n event(s) to %1.</source>
        <translation>
            <numerusform>Exported %n event to %1.</numerusform>
            <numerusform>Exported %n events to %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>The events were not exported to %1: %2.</source>
        <translation>The events were not exported to %1: %2.</translation>
    </message>
</context>
<context>
    <name>HistoryStore</name>
    <message>
        <source>the SQLite driver of Qt SQL is missing (install libqt5sql5-sqlite)</source>
        <translation>the SQLite driver of Qt SQL is missing (install libqt5sql5-sqlite)</translation>
    </message>
    <message>
        <source>its version cannot be read</source>
        <translation>its version cannot be read</translation>
    </message>
    <message>
        <source>another program holds it: %1</source>
        <translation>another program holds it: %1</translation>
    </message>
    <message>
        <source>History is off: %1 was written by a newer Quillscope (version %2), and is left as it is.</source>
        <translation>History is off: %1 was written by a newer Quillscope (version %2), and is left as it is.</translation>
    </message>
    <message>
        <source>%1: there is no history file there</source>
        <translation>%1: there is no history file there</translation>
    </message>
    <message>
        <source>%1: not a history file Quillscope can read (%2)</source>
        <translation>%1: not a history file Quillscope can read (%2)</translation>
    </message>
    <message>
        <source>no schema</source>
        <translation>no schema</translation>
    </message>
    <message>
        <source>%1 was written by a newer Quillscope (version %2)</source>
        <translation>%1 was written by a newer Quillscope (version %2)</translation>
    </message>
    <message>
        <source>%1 cannot be made</source>
        <translation>%1 cannot be made</translation>
    </message>
    <message>
        <source>%1 may be read by others, and this user cannot make it private (%2)</source>
        <translation>%1 may be read by others, and this user cannot make it private (%2)</translation>
    </message>
    <message>
        <source>%1 cannot be made (%2)</source>
        <translation>%1 cannot be made (%2)</translation>
    </message>
    <message>
        <source>History is paused: %1.</source>
        <translation>History is paused: %1.</translation>
    </message>
    <message>
        <source>History is off: %1 has tables this Quillscope does not know (%2), and is left as it is.</source>
        <translation>History is off: %1 has tables this Quillscope does not know (%2), and is left as it is.</translation>
    </message>
    <message>
        <source>History is paused: %1 cannot be used now (%2). It is left as it is.</source>
        <translation>History is paused: %1 cannot be used now (%2). It is left as it is.</translation>
    </message>
    <message>
        <source>History is paused: %1 is damaged (%2) and cannot be moved aside.</source>
        <translation>History is paused: %1 is damaged (%2) and cannot be moved aside.</translation>
    </message>
    <message>
        <source>The history file %1 was damaged (%2): it was moved to %3.</source>
        <translation>The history file %1 was damaged (%2): it was moved to %3.</translation>
    </message>
    <message>
        <source>History is paused: a new %1 cannot be started (%2).</source>
        <translation>History is paused: a new %1 cannot be started (%2).</translation>
    </message>
    <message>
        <source>A new one was started.</source>
        <translation>A new one was started.</translation>
    </message>
    <message>
        <source>the file is not open</source>
        <translation>the file is not open</translation>
    </message>
    <message>
        <source>%1 is not a file</source>
        <translation>%1 is not a file</translation>
    </message>
</context>
<context>
    <name>HistoryText</name>
    <message numerus="yes">
        <source>History taken up again in %1: %n event(s) kept meanwhile are written.</source>
        <translation>
            <numerusform>History taken up again in %1: %n event kept meanwhile is written.</numerusform>
            <numerusform>History taken up again in %1: %n events kept meanwhile are written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n older event(s) did not fit in memory and are lost.</source>
        <translation>
            <numerusform>%n older event did not fit in memory and is lost.</numerusform>
            <numerusform>%n older events did not fit in memory and are lost.</numerusform>
        </translation>
    </message>
    <message>
        <source>sent; how it ends is not known yet</source>
        <translation>sent; how it ends is not known yet</translation>
    </message>
    <message>
        <source>the frame did not go out</source>
        <translation>the frame did not go out</translation>
    </message>
    <message>
        <source>the program ended before the device&apos;s replies told how it ended</source>
        <translation>the program ended before the device&apos;s replies told how it ended</translation>
    </message>
    <message>
        <source>History taken up again in %1.</source>
        <translation>History taken up again in %1.</translation>
    </message>
    <message>
        <source>History is paused: the disk of %1 is full (%2). Quillscope goes on, keeps up to %3 events in memory, and writes them once there is room.</source>
        <translation>History is paused: the disk of %1 is full (%2). Quillscope goes on, keeps up to %3 events in memory, and writes them once there is room.</translation>
    </message>
    <message>
        <source>History is paused: %1 cannot be written now (%2). Quillscope goes on, keeps up to %3 events in memory, and tries again.</source>
        <translation>History is paused: %1 cannot be written now (%2). Quillscope goes on, keeps up to %3 events in memory, and tries again.</translation>
    </message>
    <message numerus="yes">
        <source>History left out %n sighting(s) the file refused (%1).</source>
        <translation>
            <numerusform>History left out %n sighting the file refused (%1).</numerusform>
            <numerusform>History left out %n sighting(s) the file refused (%1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>History left out %n event(s) the file refused (%1); the others are written.</source>
        <translation>
            <numerusform>History left out %n event the file refused (%1); the others are written.</numerusform>
            <numerusform>History left out %n event(s) the file refused (%1); the others are written.</numerusform>
        </translation>
    </message>
    <message>
        <source>history cannot record this command before it goes out, so nothing was sent (--no-history sends it without a record)</source>
        <translation>history cannot record this command before it goes out, so nothing was sent (--no-history sends it without a record)</translation>
    </message>
    <message>
        <source>the file refused them: %1</source>
        <translation>the file refused them: %1</translation>
    </message>
    <message>
        <source>History deletes no events by age for now: the clock reads %1, more than a day past the last time %2 was written by a clock it could trust (%3).</source>
        <translation>History deletes no events by age for now: the clock reads %1, more than a day past the last time %2 was written by a clock it could trust (%3).</translation>
    </message>
</context>
</TS>
