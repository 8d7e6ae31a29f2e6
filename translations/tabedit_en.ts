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
    <message>
        <source>Connessione al database non riuscita: %1</source>
        <translation>Connection to the database failed: %1</translation>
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
    <name>Rollout</name>
    <message>
        <source>distribuzione sospesa a %1 %</source>
        <translation>rollout halted at %1 %</translation>
    </message>
    <message>
        <source>in distribuzione: %1 %</source>
        <translation>in rollout: %1 %</translation>
    </message>
    <message>
        <source>questo negozio a %1</source>
        <translation>this shop at %1</translation>
    </message>
    <message>
        <source>posizione del negozio sconosciuta</source>
        <translation>this shop's position unknown</translation>
    </message>
    <message>
        <source>subito se critica</source>
        <translation>at once if critical</translation>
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
    <message>
        <source>Download annullato dall&apos;utente.</source>
        <translation>Download cancelled by the user.</translation>
    </message>
    <message>
        <source>L&apos;indirizzo del pacchetto indicato dal server non e&apos; valido.</source>
        <translation>The package address given by the server is not valid.</translation>
    </message>
    <message>
        <source>Impossibile creare il file del pacchetto sul disco.</source>
        <translation>The package file cannot be created on the disk.</translation>
    </message>
    <message>
        <source>Impossibile collegarsi al server degli aggiornamenti.</source>
        <translation>Cannot connect to the update server.</translation>
    </message>
    <message>
        <source>Il server ha risposto con lo stato %1.</source>
        <translation>The server answered with status %1.</translation>
    </message>
    <message>
        <source>Il collegamento con il server si e&apos; interrotto.</source>
        <translation>The connection to the server was interrupted.</translation>
    </message>
    <message>
        <source>Il pacchetto e&apos; arrivato incompleto.</source>
        <translation>The package arrived incomplete.</translation>
    </message>
    <message>
        <source>Il collegamento con il server e&apos; troppo lento.</source>
        <translation>The connection to the server is too slow.</translation>
    </message>
    <message>
        <source>Il pacchetto supera la dimensione massima ammessa.</source>
        <translation>The package is larger than the largest size allowed.</translation>
    </message>
    <message>
        <source>Spazio su disco esaurito.</source>
        <translation>The disk is full.</translation>
    </message>
    <message>
        <source>Impossibile scrivere il pacchetto sul disco.</source>
        <translation>The package cannot be written to the disk.</translation>
    </message>
    <message>
        <source>La firma del pacchetto non e&apos; valida.</source>
        <translation>The package signature is not valid.</translation>
    </message>
    <message>
        <source>Il pacchetto scaricato non e&apos; leggibile.</source>
        <translation>The downloaded package cannot be read.</translation>
    </message>
    <message>
        <source>Il pacchetto scaricato non e&apos; la versione scelta (contiene la versione %1).</source>
        <translation>The downloaded package is not the version chosen (it holds version %1).</translation>
    </message>
    <message>
        <source>Il pacchetto scaricato e&apos; piu&apos; vecchio della versione installata.</source>
        <translation>The downloaded package is older than the installed version.</translation>
    </message>
    <message>
        <source>Il processo d&apos;installazione e&apos; stato interrotto.</source>
        <translation>The installation process was interrupted.</translation>
    </message>
    <message>
        <source>Il processo d&apos;installazione e&apos; terminato con lo stato %1.</source>
        <translation>The installation process ended with status %1.</translation>
    </message>
    <message>
        <source>Versione %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source> di </source>
        <translation> of </translation>
    </message>
    <message>
        <source>Installazione in corso</source>
        <translation>Installing</translation>
    </message>
    <message>
        <source>Installazione terminata</source>
        <translation>Installation complete</translation>
    </message>
    <message>
        <source>Installazione fallita</source>
        <translation>Installation failed</translation>
    </message>
    <message>
        <source> OK </source>
        <translation> OK </translation>
    </message>
    <message>
        <source>Aggiornamento gia&apos; installato</source>
        <translation>Update already installed</translation>
    </message>
    <message>
        <source>Aggiornamento selezionato corrisponde alla versione attualmente installata.
Siete sicuri di volerlo reinstallare</source>
        <translation>The selected update is the version installed now.
Do you really want to install it again</translation>
    </message>
    <message>
        <source> Si </source>
        <translation> Yes </translation>
    </message>
    <message>
        <source> No </source>
        <translation> No </translation>
    </message>
    <message>
        <source>Troppi codici d&apos;accesso errati.
Riprovare tra %1 s.</source>
        <translation>Too many wrong access codes.
Try again in %1 s.</translation>
    </message>
    <message>
        <source>Verifica del collegamento a internet in corso......</source>
        <translation>Checking the Internet connection......</translation>
    </message>
    <message>
        <source>Versione installata: %1</source>
        <translation>Installed version: %1</translation>
    </message>
    <message>
        <source>Collegamento a internet mancante</source>
        <translation>No Internet connection</translation>
    </message>
    <message>
        <source>Verifica degli aggiornamenti in corso......</source>
        <translation>Checking for updates......</translation>
    </message>
    <message>
        <source>Errore di connessione - verifica degli aggiornamenti fallita.</source>
        <translation>Connection error - the update check failed.</translation>
    </message>
    <message>
        <source>Verifica aggiornamenti</source>
        <translation>Update check</translation>
    </message>
    <message>
        <source>Nessun aggiornamento disponibile.</source>
        <translation>No update available.</translation>
    </message>
    <message>
        <source>E&apos; disponibile uno o piu&apos; aggiornamenti
che correggono un errore critico.</source>
        <translation>One or more updates are available
that fix a critical error.</translation>
    </message>
    <message>
        <source>Ultima sincronizzazione - %1</source>
        <translation>Last synchronisation - %1</translation>
    </message>
    <message>
        <source>Aggiornamento non installabile</source>
        <translation>Update cannot be installed</translation>
    </message>
    <message>
        <source>Non e&apos; possibile installare questo aggiornamento perche&apos; e&apos; piu&apos; vecchio della versione attuale</source>
        <translation>This update cannot be installed because it is older than the current version</translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Download del aggiornamento</source>
        <translation>Update download</translation>
    </message>
    <message>
        <source>Errore durante download del aggiornamento.
 Installazione viene interrotta.</source>
        <translation>Error while downloading the update.
 The installation is stopped.</translation>
    </message>
    <message>
        <source>Errore critico</source>
        <translation>Critical error</translation>
    </message>
    <message>
        <source>Impossibile avviare la procedura di installazione.
Se il problema persiste, contattare l&apos;assistenza tecnica.</source>
        <translation>The installation cannot be started.
If the problem persists, contact technical support.</translation>
    </message>
    <message>
        <source>Errore durante installazione dell&apos;aggiornamento.
Controllare messaggi diagnostici del processo d&apos;installazione.
Se il problema persiste, contattare l&apos;assistenza tecnica.</source>
        <translation>Error while installing the update.
Check the diagnostic messages of the installation process.
If the problem persists, contact technical support.</translation>
    </message>
    <message>
        <source>Operazione terminata</source>
        <translation>Operation complete</translation>
    </message>
    <message>
        <source>Aggiornamento installato correttamente.
Premere [OK] per concludere l&apos;installazione.

Il sistema verra&apos; riavviato</source>
        <translation>Update installed successfully.
Press [OK] to finish the installation.

The system will restart</translation>
    </message>
    <message>
        <source>Non e&apos; possibile verificare la versione installata.</source>
        <translation>The installed version cannot be verified.</translation>
    </message>
    <message>
        <source>Il server degli aggiornamenti e&apos; troppo lento.</source>
        <translation>The update server is too slow.</translation>
    </message>
    <message>
        <source>Risposta del server troppo grande - verifica degli aggiornamenti fallita.</source>
        <translation>Server answer too large - update check failed.</translation>
    </message>
    <message>
        <source>Server degli aggiornamenti troppo lento - verifica degli aggiornamenti fallita.</source>
        <translation>Update server too slow - update check failed.</translation>
    </message>
    <message>
        <source> (delta)</source>
        <translation> (delta)</translation>
    </message>
    <message>
        <source>Ricostruzione del pacchetto in corso</source>
        <translation>Rebuilding the package</translation>
    </message>
    <message>
        <source>Verifica del pacchetto in corso</source>
        <translation>Checking the package</translation>
    </message>
    <message>
        <source>Elenco degli aggiornamenti non verificato - verifica degli aggiornamenti fallita.</source>
        <translation>Update list not verified - the update check failed.</translation>
    </message>
    <message>
        <source>Versione %1: firma del pacchetto rifiutata.</source>
        <translation>Version %1: package signature refused.</translation>
    </message>
    <message>
        <source>Versione %1: pacchetto rifiutato. %2</source>
        <translation>Version %1: package refused. %2</translation>
    </message>
    <message>
        <source>Download della versione %1 annullato dall&apos;operatore.</source>
        <translation>Download of version %1 cancelled by the operator.</translation>
    </message>
    <message>
        <source>Download della versione %1 fallito. %2</source>
        <translation>Download of version %1 failed. %2</translation>
    </message>
    <message>
        <source>Installata: %1</source>
        <translation>Installed: %1</translation>
    </message>
    <message>
        <source>Installata: %1, non in elenco</source>
        <translation>Installed: %1, not listed</translation>
    </message>
    <message>
        <source>Nessuna versione critica</source>
        <translation>No critical version</translation>
    </message>
    <message>
        <source>Critiche: %1</source>
        <translation>Critical: %1</translation>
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
