<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="it_IT">
<context>
    <name>ConnectDialog</name>
    <message>
        <source>Avvio precedente</source>
        <translation>Previous start-up</translation>
    </message>
    <message>
        <source>Postazione singola</source>
        <translation>Stand-alone station</translation>
    </message>
    <message>
        <source>Rete - Master</source>
        <translation>Network - Master</translation>
    </message>
    <message>
        <source>Rete - Client1</source>
        <translation>Network - Client1</translation>
    </message>
    <message>
        <source>Rete - Client2</source>
        <translation>Network - Client2</translation>
    </message>
    <message>
        <source>Rete - Client3</source>
        <translation>Network - Client3</translation>
    </message>
    <message>
        <source>Rete - Client4</source>
        <translation>Network - Client4</translation>
    </message>
    <message>
        <source>Rete - Client5</source>
        <translation>Network - Client5</translation>
    </message>
    <message>
        <source>Rete - Client6</source>
        <translation>Network - Client6</translation>
    </message>
    <message>
        <source>Ristampa di emergenza</source>
        <translation>Emergency reprint</translation>
    </message>
    <message>
        <source>D&amp;river del Database</source>
        <translation>Database d&amp;river</translation>
    </message>
    <message>
        <source>Nome del &amp;Database</source>
        <translation>&amp;Database name</translation>
    </message>
    <message>
        <source>Nome del &amp;Utente:</source>
        <translation>&amp;User name:</translation>
    </message>
    <message>
        <source>&amp;Parola di Accesso:</source>
        <translation>&amp;Password:</translation>
    </message>
    <message>
        <source>Nome del &amp;Host:</source>
        <translation>&amp;Host name:</translation>
    </message>
    <message>
        <source>Configurazione del DataBase</source>
        <translation>Database configuration</translation>
    </message>
    <message>
        <source>Modalità di lavoro</source>
        <translation>Work mode</translation>
    </message>
    <message>
        <source>Configurazioni Standard</source>
        <translation>Standard configurations</translation>
    </message>
    <message>
        <source>Impostazioni Avvanzate</source>
        <translation>Advanced settings</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Alt+O</source>
        <translation>Alt+O</translation>
    </message>
    <message>
        <source>&amp;Spegni</source>
        <translation>&amp;Switch off</translation>
    </message>
    <message>
        <source>Alt+S</source>
        <translation>Alt+S</translation>
    </message>
</context>
<context>
    <name>Form3</name>
    <message>
        <source>Virtual Keyboard</source>
        <translation>Virtual Keyboard</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>`</source>
        <translation>`</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Tab</translation>
    </message>
    <message>
        <source>q</source>
        <translation>q</translation>
    </message>
    <message>
        <source>w</source>
        <translation>w</translation>
    </message>
    <message>
        <source>e</source>
        <translation>e</translation>
    </message>
    <message>
        <source>r</source>
        <translation>r</translation>
    </message>
    <message>
        <source>t</source>
        <translation>t</translation>
    </message>
    <message>
        <source>y</source>
        <translation>y</translation>
    </message>
    <message>
        <source>u</source>
        <translation>u</translation>
    </message>
    <message>
        <source>i</source>
        <translation>i</translation>
    </message>
    <message>
        <source>o</source>
        <translation>o</translation>
    </message>
    <message>
        <source>p</source>
        <translation>p</translation>
    </message>
    <message>
        <source>[</source>
        <translation>[</translation>
    </message>
    <message>
        <source>]</source>
        <translation>]</translation>
    </message>
    <message>
        <source>\</source>
        <translation>\</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>=</source>
        <translation>=</translation>
    </message>
    <message>
        <source>Esc</source>
        <translation>Esc</translation>
    </message>
    <message>
        <source>a</source>
        <translation>a</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>f</source>
        <translation>f</translation>
    </message>
    <message>
        <source>g</source>
        <translation>g</translation>
    </message>
    <message>
        <source>h</source>
        <translation>h</translation>
    </message>
    <message>
        <source>j</source>
        <translation>j</translation>
    </message>
    <message>
        <source>k</source>
        <translation>k</translation>
    </message>
    <message>
        <source>l</source>
        <translation>l</translation>
    </message>
    <message>
        <source>;</source>
        <translation>;</translation>
    </message>
    <message>
        <source>&apos;</source>
        <translation>&apos;</translation>
    </message>
    <message>
        <source>ENTER</source>
        <translation>ENTER</translation>
    </message>
    <message>
        <source>Ins</source>
        <translation>Ins</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>z</source>
        <translation>z</translation>
    </message>
    <message>
        <source>Caps</source>
        <translation>Caps</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Shift</translation>
    </message>
    <message>
        <source>c</source>
        <translation>c</translation>
    </message>
    <message>
        <source>v</source>
        <translation>v</translation>
    </message>
    <message>
        <source>b</source>
        <translation>b</translation>
    </message>
    <message>
        <source>n</source>
        <translation>n</translation>
    </message>
    <message>
        <source>m</source>
        <translation>m</translation>
    </message>
    <message>
        <source>,</source>
        <translation>,</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>/</source>
        <translation>/</translation>
    </message>
    <message>
        <source>SPACE</source>
        <translation>SPACE</translation>
    </message>
</context>
<context>
    <name>TorvexUpgrade</name>
    <message>
        <source>Aggiornamenti Torvex</source>
        <translation>Torvex Updates</translation>
    </message>
    <message>
        <source>Installa</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>Esci</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Informazioni sul aggiornamento</source>
        <translation>Update information</translation>
    </message>
    <message>
        <source>Legenda:</source>
        <translation>Legend:</translation>
    </message>
    <message>
        <source>Nuovo</source>
        <translation>New</translation>
    </message>
    <message>
        <source>BugFix</source>
        <translation>Bug fix</translation>
    </message>
    <message>
        <source>Miglioramento</source>
        <translation>Improvement</translation>
    </message>
    <message>
        <source>Importante</source>
        <translation>Important</translation>
    </message>
    <message>
        <source>Versioni disponibili</source>
        <translation>Available versions</translation>
    </message>
    <message>
        <source>Download in corso</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source> Accesso alle versioni preliminari o ritirate </source>
        <translation> Access to preliminary or withdrawn versions </translation>
    </message>
    <message>
        <source>CHAL %1</source>
        <translation>CHAL %1</translation>
    </message>
    <message>
        <source>Corvana override</source>
        <translation>Corvana override</translation>
    </message>
    <message>
        <source>Codice d&apos;accesso non corrisponde</source>
        <translation>The access code does not match</translation>
    </message>
    <message>
        <source>Accetto</source>
        <translation>Accept</translation>
    </message>
</context>
<context>
    <name>UserInput</name>
    <message>
        <source>UserInput</source>
        <translation>UserInput</translation>
    </message>
    <message>
        <source>TextLabel1</source>
        <translation>TextLabel1</translation>
    </message>
</context>
</TS>
