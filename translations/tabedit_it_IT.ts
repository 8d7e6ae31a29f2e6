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
    <message>
        <source>Connessione al database non riuscita: %1</source>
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
    <name>Rollout</name>
    <message>
        <source>distribuzione sospesa a %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in distribuzione: %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>questo negozio a %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>posizione del negozio sconosciuta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>subito se critica</source>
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
    <message>
        <source>Download annullato dall&apos;utente.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L&apos;indirizzo del pacchetto indicato dal server non e&apos; valido.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Impossibile creare il file del pacchetto sul disco.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Impossibile collegarsi al server degli aggiornamenti.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il server ha risposto con lo stato %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il collegamento con il server si e&apos; interrotto.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il pacchetto e&apos; arrivato incompleto.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il collegamento con il server e&apos; troppo lento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il pacchetto supera la dimensione massima ammessa.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spazio su disco esaurito.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Impossibile scrivere il pacchetto sul disco.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La firma del pacchetto non e&apos; valida.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il pacchetto scaricato non e&apos; leggibile.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il pacchetto scaricato non e&apos; la versione scelta (contiene la versione %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il pacchetto scaricato e&apos; piu&apos; vecchio della versione installata.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il processo d&apos;installazione e&apos; stato interrotto.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il processo d&apos;installazione e&apos; terminato con lo stato %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versione %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> di </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installazione in corso</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installazione terminata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installazione fallita</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> OK </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aggiornamento gia&apos; installato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aggiornamento selezionato corrisponde alla versione attualmente installata.
Siete sicuri di volerlo reinstallare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Si </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> No </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Troppi codici d&apos;accesso errati.
Riprovare tra %1 s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifica del collegamento a internet in corso......</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versione installata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collegamento a internet mancante</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifica degli aggiornamenti in corso......</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore di connessione - verifica degli aggiornamenti fallita.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifica aggiornamenti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nessun aggiornamento disponibile.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&apos; disponibile uno o piu&apos; aggiornamenti
che correggono un errore critico.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ultima sincronizzazione - %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aggiornamento non installabile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Non e&apos; possibile installare questo aggiornamento perche&apos; e&apos; piu&apos; vecchio della versione attuale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download del aggiornamento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore durante download del aggiornamento.
 Installazione viene interrotta.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore critico</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Impossibile avviare la procedura di installazione.
Se il problema persiste, contattare l&apos;assistenza tecnica.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore durante installazione dell&apos;aggiornamento.
Controllare messaggi diagnostici del processo d&apos;installazione.
Se il problema persiste, contattare l&apos;assistenza tecnica.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operazione terminata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aggiornamento installato correttamente.
Premere [OK] per concludere l&apos;installazione.

Il sistema verra&apos; riavviato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Non e&apos; possibile verificare la versione installata.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il server degli aggiornamenti e&apos; troppo lento.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Risposta del server troppo grande - verifica degli aggiornamenti fallita.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server degli aggiornamenti troppo lento - verifica degli aggiornamenti fallita.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (delta)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ricostruzione del pacchetto in corso</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifica del pacchetto in corso</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Elenco degli aggiornamenti non verificato - verifica degli aggiornamenti fallita.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versione %1: firma del pacchetto rifiutata.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versione %1: pacchetto rifiutato. %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download della versione %1 annullato dall&apos;operatore.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download della versione %1 fallito. %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installata: %1, non in elenco</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nessuna versione critica</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Critiche: %1</source>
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
