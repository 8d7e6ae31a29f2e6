<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="it_IT">
<context>
    <name>ConnectDialog</name>
    <message>
        <source>Avvio precedente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Postazione singola</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Client1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Client2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Client3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Client4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Client5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rete - Client6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ristampa di emergenza</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>D&amp;river del Database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome del &amp;Database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome del &amp;Utente:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Parola di Accesso:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nome del &amp;Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configurazione del DataBase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modalità di lavoro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configurazioni Standard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Impostazioni Avvanzate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+O</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Spegni</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+S</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Form3</name>
    <message>
        <source>Virtual Keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>`</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>w</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>e</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>r</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>t</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>y</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>u</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>i</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>o</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>p</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>\</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>=</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>f</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>g</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>j</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>k</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>l</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ENTER</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>x</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>z</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>c</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>v</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>b</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>n</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SPACE</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TorvexUpgrade</name>
    <message>
        <source>Aggiornamenti Torvex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esci</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Informazioni sul aggiornamento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Legenda:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nuovo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BugFix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Miglioramento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importante</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versioni disponibili</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download in corso</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Accesso alle versioni preliminari o ritirate </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CHAL %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corvana override</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codice d&apos;accesso non corrisponde</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accetto</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserInput</name>
    <message>
        <source>UserInput</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
