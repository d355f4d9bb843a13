%{
int yylex();
void yyerror(const char*);
%}
%token Token_number
%%
start: Token_number ;
%%
