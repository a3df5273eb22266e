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
</TS>
